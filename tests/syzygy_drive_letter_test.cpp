// Windows paths carry a drive letter and a colon, which must not split the path list.
#ifdef _WIN32

#include <filesystem>

#include "syzygy_test_support.h"

using namespace Corvane;
using namespace Corvane::SyzygyTest;

namespace {

TEST(SyzygyWindowsPaths, ADriveLetterIsPartOfTheDirectory) {
    if (!have_shared_tables()) GTEST_SKIP() << "no tablebase files in " << shared_tables();
    const std::string absolute = std::filesystem::absolute(shared_tables()).string();
    ASSERT_EQ(absolute.substr(1, 1), ":") << absolute;
    EXPECT_EQ(quiet_init(absolute), "info string Found 49 tablebases\n");
    EXPECT_EQ(quiet_init("C:\\no such directory;" + absolute), "info string Found 49 tablebases\n");
    quiet_init("");
}

} // namespace

#endif
