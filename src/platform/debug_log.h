// The debug log: a copy of the console traffic, input lines prefixed ">> " and
// output lines "<< ".
#pragma once

#include <string>

namespace Corvane {

// The option's text for "no log", shown as the default like the tablebase path's.
inline const std::string NoDebugLog = "<empty>";

// With a name and no log open, opens (truncates) the file and starts copying; a file
// that cannot be opened (or is no regular file: a FIFO, a device, a directory) is
// reported on an "info string" line, logging stays off and the result is false. With an
// empty name (or NoDebugLog) and a log open, stops. Otherwise nothing: a second name
// keeps the first file.
bool start_debug_log(const std::string& fileName);

} // namespace Corvane
