/*
 * Writes a file by way of a temporary one beside it: the caller's function fills the temporary,
 * its data are flushed and synced to disk, and a rename then puts it in the target's place, while
 * each failure on the way sets error and leaves the target untouched.
 */
#include "trainer/replace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace Corvane::Trainer {

std::string temporary_path(const std::string& path) { return path + ".tmp"; }

bool replace_file(const std::string& path, const std::function<bool(std::ostream&)>& write,
                  std::string& error) {
    const std::string temporary = temporary_path(path);
    bool written                = false;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            error = "cannot create " + temporary + ": " + std::strerror(errno);
            return false;
        }
        // Cleared so that the message below names a cause only if something during the write set
        // errno; otherwise it ends after the file name.
        errno   = 0;
        written = write(out) && out.flush();
        // Closing writes what the buffer still holds; its failure is a failed write too.
        out.close();
        written = written && !out.fail();
    }
    if (!written) {
        error =
            "cannot write " + temporary + (errno ? std::string(": ") + std::strerror(errno) : "");
        std::remove(temporary.c_str());
        return false;
    }
    // On disk before the rename, so a crash cannot leave the new name on missing data.
    const int fd   = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    const bool ok  = fd >= 0 && ::fsync(fd) == 0;
    // Saved at once, since close may change errno before the message is built.
    const int sync = errno;
    if (fd >= 0) ::close(fd);
    if (!ok) {
        error = "cannot flush " + temporary + ": " + std::strerror(sync);
        std::remove(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot rename " + temporary + " to " + path + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace Corvane::Trainer
