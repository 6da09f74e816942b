/*
 * Checks, from a table of paths, how the binary directory is derived from program path and working
 * directory, while the program path stays as given.
 */
#include <gtest/gtest.h>

#include "uci/command_line.h"

namespace Corvane {
namespace {

TEST(CommandLine, BinaryDirectoryFromProgramPath) {
    // A leading "." gives way to the working directory, but "../" is kept relative.
    struct {
        const char *programPath, *workingDirectory, *binaryDirectory;
    } cases[] = {
        {"/usr/games/corvane", "/home/u", "/usr/games/"},
        {"corvane", "/home/u", "/home/u/"},
        {"./corvane", "/home/u", "/home/u/"},
        {"./bin/corvane", "/home/u", "/home/u/bin/"},
        {"../corvane", "/home/u", "../"},
        {"", "/w", "/w/"},
    };
    for (const auto& c : cases) {
        CommandLineInfo info = make_command_line_info(c.programPath, c.workingDirectory);
        EXPECT_EQ(info.binaryDirectory, c.binaryDirectory) << c.programPath;
        EXPECT_EQ(info.programPath, c.programPath);
    }
}

} // namespace
} // namespace Corvane
