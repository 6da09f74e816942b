// The debug log: a copy of the console traffic, input lines prefixed ">> " and
// output lines "<< ".
#pragma once

#include <string>

namespace Corvane {

// With a name and no log open, opens (truncates) the file and starts copying; an
// unopenable file is fatal (message on standard error, exit status 1). With an empty
// name and a log open, stops. Otherwise nothing: a second name keeps the first file.
void start_debug_log(const std::string& fileName);

} // namespace Corvane
