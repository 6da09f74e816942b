// Identification and build description.
#pragma once

#include <string>

namespace Corvane {

constexpr const char* AuthorCredit = "the Corvane developers";

// "Corvane <version> by <credit>", or with uciForm "Corvane <version>\nid author <credit>".
// The version is the release version the build was given (CORVANE_VERSION), else
// "dev-<date>-<commit>[-dirty]" (cmake/WriteVersion.cmake).
std::string engine_id(bool uciForm);
// The "compiler" report: compiler, platform and the instruction sets this build uses.
std::string compiler_info();

} // namespace Corvane
