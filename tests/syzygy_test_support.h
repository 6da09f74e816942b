// Shared helpers of the tablebase tests: the shared files and setting up positions.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "board/position.h"
#include "syzygy/tablebase.h"

namespace Corvane::SyzygyTest {

inline std::string shared_tables() { return CORVANE_SHARED_DIR "/syzygy"; }

inline bool have_shared_tables() { return std::filesystem::exists(shared_tables() + "/KQvK.rtbw"); }

// Initialises the registry without the "Found" line reaching the test output.
inline std::string quiet_init(const std::string& paths) {
    init_board_tables();
    testing::internal::CaptureStdout();
    Syzygy::init(paths);
    return testing::internal::GetCapturedStdout();
}

// A position with its own state record.
struct Board {
    explicit Board(const std::string& fen) {
        init_board_tables();
        pos.set_from_fen(fen, false, &state);
    }
    Position pos;
    PositionState state{};
};

// A directory below the system temporary folder, removed again at the end of the test.
struct TempDir {
    explicit TempDir(const std::string& name) {
        path = std::filesystem::temp_directory_path() /
               ("corvane-" + name + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name) const { return (path / name).string(); }
    void copy_in(const std::string& name) const {
        std::filesystem::copy_file(shared_tables() + "/" + name, path / name);
        std::filesystem::permissions(path / name, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
    }
    std::filesystem::path path;
};

} // namespace Corvane::SyzygyTest
