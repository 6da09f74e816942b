// Files a long run must never leave half written: the bytes go to a temporary file beside
// the target, which replaces it only once they are on disk and the file closed without error.
// A full disk or a kill at any moment leaves the old file (or none), never a truncated one.
#pragma once

#include <functional>
#include <ostream>
#include <string>

namespace Corvane::Trainer {

// The temporary file replace_file writes first.
std::string temporary_path(const std::string& path);

// write puts the whole content into the stream and says whether it could. False, with
// error set and the temporary file removed, when anything fails; path is then untouched.
bool replace_file(const std::string& path, const std::function<bool(std::ostream&)>& write,
                  std::string& error);

} // namespace Corvane::Trainer
