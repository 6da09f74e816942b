// What a path names, asked before opening it: a FIFO would block the opening and a device
// such as /dev/zero never ends, so only regular files are read.
#pragma once

#include <string>

namespace Corvane {

enum class FileKind { Missing, Regular, Other };

FileKind file_kind(const std::string& path);

} // namespace Corvane
