// Merging part files into one training file, dropping repeated positions on the way.
#pragma once

#include <string>
#include <vector>

namespace Corvane::Datagen {

// corvane_datagen merge <out> <data>... [--keep-duplicates] [--exclude <data>]; returns the
// exit status. Each <data> is a file, a generator folder (its part-<k>.bin) or a comma-separated
// list.
int merge_command(const std::vector<std::string>& args);

} // namespace Corvane::Datagen
