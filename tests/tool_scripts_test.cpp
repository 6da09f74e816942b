// The shell tools answer a request for help, or a version they cannot use, before they
// build or run anything.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Runs each script through the shell in an empty scratch folder, then compares its exit status,
// its output and what it left in the folder.
TEST(ToolScripts, HelpAndBadArgumentsAnswerBeforeActing) {
    const fs::path dir =
        fs::temp_directory_path() / ("corvane-scripts-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The path has to be absolute, because the command changes folder before it starts the script.
    const std::string tools = std::string(CORVANE_SOURCE_DIR) + "/tools/";
    // The arguments go into the shell line as written, so the inner quotes make '1.0 beta' a
    // single argument containing a space.
    struct {
        std::string script, args;
        int status;
        const char* says;
    } cases[] = {
        {"soak.sh", "--help", 0, "tools/soak.sh [log folder]"},
        {"soak.sh", "-h", 0, "tools/soak.sh [log folder]"},
        {"fuzz.sh", "--help", 0, "tools/fuzz.sh [target...]"},
        {"fuzz.sh", "-h", 0, "tools/fuzz.sh [target...]"},
        {"release.sh", "--help", 0, "tools/release.sh VERSION"},
        {"release.sh", "", 2, "tools/release.sh VERSION"},
        {"release.sh", "'1.0 beta'", 2, "VERSION must be one word"},
        {"release.sh", "../1.0", 2, "VERSION must be one word"},
        {"processor_check_test.sh", "--help", 0, "tools/processor_check_test.sh"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script + " " + c.args);
        // Both output streams are joined, so the message is found on either, and the empty input
        // keeps a script from waiting for a key.
        const std::string command =
            "cd " + dir.string() + " && " + tools + c.script + " " + c.args + " 2>&1 </dev/null";
        std::FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_TRUE(pipe);
        std::string output;
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) output.append(buf, n);
        const int status = ::pclose(pipe);
        // pclose returns a wait status, not the exit code; a script killed by a signal fails here
        // too.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << status << output;
        EXPECT_NE(output.find(c.says), std::string::npos) << output;
        // Acting would configure a build or make the soak's log folder.
        EXPECT_EQ(output.find("Configuring"), std::string::npos) << output;
        EXPECT_TRUE(fs::is_empty(dir)) << output;
    }
    fs::remove_all(dir);
}

} // namespace
