// Whole-line console output shared by the command loop and the search threads.
#pragma once

#include <string_view>

namespace Corvane {

// Writes text and a newline to standard output under the output lock, then flushes.
// The text may hold several lines prepared beforehand; they stay together.
void sync_println(std::string_view text);

} // namespace Corvane
