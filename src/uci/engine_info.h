// Identification and build description.
#pragma once

#include <string>

namespace Corvane {

constexpr const char* AuthorCredit = "the Corvane developers";

// "Corvane <version> by <credit>", or with uciForm "Corvane <version>\nid author <credit>".
// The version is the release version the build was given (CORVANE_VERSION), else the
// build date's.
std::string engine_id(bool uciForm);
// Version text from a build date in the form of __DATE__ ("Apr  6 2021" gives "060421").
std::string version_from_date(const std::string& date);
// The "compiler" report: compiler, platform and the instruction sets this build uses.
std::string compiler_info();

} // namespace Corvane
