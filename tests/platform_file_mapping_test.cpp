/*
 * Maps real files from a temporary directory and checks the result code, the bytes and the state
 * of the view for each kind of path. The size rule is a callback given to map_file, so the test
 * supplies its own. Every case ends in unmap_file, whether or not the mapping worked.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/file_mapping.h"

using namespace Corvane;

namespace {

// Accepts 80 bytes, as 80 % 64 = 16, and refuses 79, which leaves 15.
bool tablebase_size(std::size_t size) { return size % 64 == 16; }

TEST(FileMapping, MapsWholeFilesReadOnlyAndReportsWhatWentWrong) {
    const auto dir = std::filesystem::temp_directory_path() / "corvane-file-mapping-test";
    std::filesystem::create_directories(dir);
    std::string bytes(80, '\0');
    // The factor 7 is odd, so the 80 byte values all differ and a shifted mapping cannot compare
    // equal.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + 1);
    {
        // The temporary stream closes at the end of the statement, so the data is written out
        // before map_file opens the file.
        std::ofstream(dir / "good", std::ios::binary) << bytes;
        std::ofstream(dir / "odd", std::ios::binary) << bytes.substr(0, 79);
    }

    struct Case {
        const char* file;
        MapResult result;
    };
    std::vector<Case> cases = {{"good", MapResult::Mapped},
                               {"odd", MapResult::SizeRejected},
                               {"missing", MapResult::NotOpened}};
#ifndef _WIN32
    // Opening a FIFO without a writer must not wait for one.
    std::filesystem::remove(dir / "fifo");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directories(dir / "folder");
    // Joining a directory with an absolute path yields the absolute path, so /dev/zero is the real
    // device.
    cases.insert(cases.end(), {{"fifo", MapResult::NotRegular},
                               {"folder", MapResult::NotRegular},
                               {"/dev/zero", MapResult::NotRegular}});
#endif
    for (const Case& c : cases) {
        FileView view;
        int error = 0;
        EXPECT_EQ(map_file((dir / c.file).string(), tablebase_size, view, error), c.result)
            << c.file;
        if (c.result == MapResult::Mapped) {
            ASSERT_EQ(view.size, bytes.size());
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.data), view.size), bytes);
        } else
            EXPECT_EQ(view.data, nullptr) << c.file;
        // Also runs on views that were never mapped, which must be accepted and stay null.
        unmap_file(view);
        EXPECT_EQ(view.data, nullptr);
    }
    std::filesystem::remove_all(dir);
}

} // namespace
