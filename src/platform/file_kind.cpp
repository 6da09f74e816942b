/*
 * Sorts a path by what it leads to, following symbolic links; a status query that fails sets the
 * error code instead of throwing.
 */
#include "platform/file_kind.h"

#include <filesystem>
#include <system_error>

namespace Corvane {

FileKind file_kind(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    return !std::filesystem::exists(status)           ? FileKind::Missing
           : std::filesystem::is_regular_file(status) ? FileKind::Regular
                                                      : FileKind::Other;
}

} // namespace Corvane
