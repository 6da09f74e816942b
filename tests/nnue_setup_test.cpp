/*
 * Checks where a network is looked for, when it is loaded again and what is reported about it.
 * Each fixture test gets temporary working and program directories and fills them with copies of
 * one small network that differ only in a marker. After init, the marker in the loaded layers
 * tells which copy was taken. The loaded name, the enabled flag and the options are global, so the
 * tests put them back when they finish.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "board/network_switch.h"
#include "nnue/network_setup.h"
#include "nnue_test_support.h"
#include "uci/file_options.h"
#include "uci/options.h"

namespace Corvane::Eval::NNUE {
namespace {

namespace fs = std::filesystem;
using Testing::fixture;

// The small fixture with its output bias replaced, so a test can tell which copy loaded.
std::string marked_network(std::int32_t bias) {
    std::string bytes = fixture(FixtureKind::Small).bytes;
    // Counts back from the end of the file, where the output layer has a four-byte bias followed
    // by one single-byte weight for each hidden unit.
    std::size_t at    = bytes.size() - 4 - HiddenDimensions;
    // Writes the bias with its lowest byte first, so 2 becomes 02 00 00 00. The conversion to
    // unsigned keeps the shifts well defined for a negative bias.
    for (int b = 0; b < 4; ++b) bytes[at + b] = char((std::uint32_t(bias) >> (8 * b)) & 0xFF);
    return bytes;
}

// A working directory and a program directory of its own; the test runs inside the first.
class NetworkSetup : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time out of each other's
        // directories.
        root = fs::temp_directory_path() / ("corvane-nnue-" + std::to_string(getpid()));
        fs::create_directories(root / "work");
        fs::create_directories(root / "bin");
        previous = fs::current_path();
        fs::current_path(root / "work");
        // Without this, init could find the wanted name already loaded from an earlier test and
        // read nothing.
        loadedNetworkName.reset();
        internalBytes = marked_network(1);
    }
    void TearDown() override {
        // The working directory is left before it is deleted, so that the process does not stay in
        // a directory that is gone.
        fs::current_path(previous);
        fs::remove_all(root);
        loadedNetworkName.reset();
        networkEnabled = true;
    }
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before init reads it. An older file at the same path is overwritten.
    void write(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // The result points into internalBytes and must not outlive the fixture. A size of 0 stands
    // for a build without a built-in network.
    NetworkSources sources(bool withInternal) const {
        return {{reinterpret_cast<const unsigned char*>(internalBytes.data()),
                 withInternal ? internalBytes.size() : 0},
                (root / "bin").string() + "/"};
    }
    // 0 when nothing is loaded, else the marker of the copy that was.
    int loaded_marker(const std::string& name) const {
        // The name is compared first, so the layers are read only when that network is loaded. As
        // 0 means nothing loaded, the markers start at 1.
        return loadedNetworkName == name ? layerStack->output.bias : 0;
    }

    fs::path root, previous;
    std::string internalBytes;
};

TEST_F(NetworkSetup, TriesBuiltInThenWorkingThenProgramDirectory) {
    const std::string defaultName = DefaultNetworkName;
    struct Case {
        const char* what;
        std::string name;
        bool internal, inWork, inBin;
        int expected; // 1 built-in, 2 working directory, 3 program directory, 0 none
    };
    // Each row lists which copies exist and which marker must win. With the default name and all
    // three present the answer is 1; take away the built-in and it is 2, and without the working
    // copy it is 3.
    const Case cases[] = {
        {"built-in first", defaultName, true, true, true, 1},
        {"empty built-in falls through", defaultName, false, true, true, 2},
        {"program directory last", defaultName, false, false, true, 3},
        {"nothing anywhere", defaultName, false, false, false, 0},
        {"other name never uses the built-in", "other.nnue", true, false, false, 0},
        {"other name, working directory first", "other.nnue", true, true, true, 2},
        {"other name, program directory", "other.nnue", true, false, true, 3},
        {"absolute path", (root / "bin" / "other.nnue").string(), true, false, true, 3},
        // The name once used for "nothing loaded" is a file name like any other.
        {"None, absent", "None", true, false, false, 0},
        {"None, in the working directory", "None", true, true, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // For the absolute path this leaves other.nnue, so the files are still created inside the
        // two test directories.
        const std::string file = fs::path(c.name).filename().string();
        // The rows share file names, so copies from the previous row have to go. Removing a file
        // that does not exist is no error.
        fs::remove(root / "work" / file);
        fs::remove(root / "bin" / file);
        if (c.inWork) write(root / "work" / file, marked_network(2));
        if (c.inBin) write(root / "bin" / file, marked_network(3));
        // Several rows in succession use the same name, and init would skip the load for a name
        // that is already loaded.
        loadedNetworkName.reset();
        init(true, c.name, sources(c.internal));
        // The switch stays on even when nothing was found; only the empty name shows the failure.
        EXPECT_TRUE(networkEnabled);
        // The name is kept as it was given, so for the absolute path it is the full path and not
        // just the file name.
        EXPECT_EQ(loadedNetworkName, c.expected ? std::optional(c.name) : std::nullopt);
        EXPECT_EQ(loaded_marker(c.name), c.expected);
    }
}

TEST_F(NetworkSetup, ReloadsOnlyWhenTheNameChanges) {
    write(root / "work" / "a.nnue", marked_network(2));
    init(true, "a.nnue", sources(false));
    ASSERT_EQ(loaded_marker("a.nnue"), 2);

    // The same name reads nothing: a changed file stays unread.
    write(root / "work" / "a.nnue", marked_network(4));
    init(true, "a.nnue", sources(false));
    EXPECT_EQ(loaded_marker("a.nnue"), 2);

    // Switching the network off keeps what is loaded; switching back reads nothing.
    init(false, "a.nnue", sources(false));
    EXPECT_FALSE(networkEnabled);
    EXPECT_EQ(loadedNetworkName, "a.nnue");
    init(true, "a.nnue", sources(false));
    EXPECT_TRUE(networkEnabled);
    // The file has held marker 4 since the second write, so a 2 here proves that it was not read
    // again.
    EXPECT_EQ(loaded_marker("a.nnue"), 2);

    // A failed load forgets the old name, so going back to it loads the file again.
    init(true, "missing.nnue", sources(false));
    EXPECT_FALSE(loadedNetworkName);
    init(true, "a.nnue", sources(false));
    // Only now does marker 4 appear, because the failed load in between cleared the name.
    EXPECT_EQ(loaded_marker("a.nnue"), 4);
}

// A file named like no network at all must not pass for the loaded one: the report
// refuses it, whether it is absent or damaged, and the old network is not kept in use.
TEST_F(NetworkSetup, NoFileNamePassesForNothingLoaded) {
    write(root / "work" / "a.nnue", marked_network(2));
    init(true, "a.nnue", sources(false));
    ASSERT_EQ(loaded_marker("a.nnue"), 2);
    // Cut to its first 1000 bytes, the network is incomplete and must be refused.
    const std::string damaged = marked_network(3).substr(0, 1000);
    for (const char* name : {"None", "none", "<internal>", ""}) {
        SCOPED_TRACE(name);
        // The built-in network is offered here but must not stand in for another name.
        init(true, name, sources(true));
        EXPECT_FALSE(network_report(name, DefaultNetworkName).usable);
        // Loads a real network again, so the next name in the list also starts with one in use.
        init(true, "a.nnue", sources(false));
        ASSERT_EQ(loaded_marker("a.nnue"), 2);
    }
    // Now a file of that name does exist but is damaged. The loop left a.nnue loaded, so the
    // checks below also show that a failed load drops it.
    write(root / "work" / "None", damaged);
    init(true, "None", sources(true));
    EXPECT_FALSE(loadedNetworkName);
    EXPECT_FALSE(network_report("None", DefaultNetworkName).usable);
}

TEST_F(NetworkSetup, OptionChangesReloadOnceAttached) {
    write(root / "work" / "a.nnue", marked_network(2));
    init_options();
    option("EvalFile").assign("a.nnue");
    EXPECT_FALSE(loadedNetworkName); // nothing is attached yet
    // Attaching applies the values the options already have, so the name assigned earlier is
    // loaded at this point. From here on an assignment takes effect by itself, without a call to
    // init.
    Corvane::attach_network_to_options();
    EXPECT_EQ(loaded_marker("a.nnue"), 2);
    option("Use NNUE").assign("false");
    EXPECT_FALSE(networkEnabled);
    option("Use NNUE").assign("true");
    // A failed load through the option clears the loaded name but leaves the network switched on.
    option("EvalFile").assign("missing.nnue");
    EXPECT_TRUE(networkEnabled);
    EXPECT_FALSE(loadedNetworkName);
    // The options are global, so they are initialised again for the tests that follow.
    init_options();
}

TEST(NetworkReport, SaysWhichEvaluationRunsOrWhyItCannot) {
    const std::string defaultName = DefaultNetworkName;
    // With the network switched off the report is usable although nothing is loaded. These tests
    // set the global state by hand and read no network file.
    networkEnabled                = false;
    loadedNetworkName.reset();
    NetworkReport classical = network_report("x.nnue", defaultName);
    EXPECT_TRUE(classical.usable);
    EXPECT_EQ(classical.lines,
              std::vector<std::string>{"info string classical evaluation enabled"});

    networkEnabled     = true;
    loadedNetworkName  = "x.nnue";
    NetworkReport nnue = network_report("x.nnue", defaultName);
    EXPECT_TRUE(nnue.usable);
    EXPECT_EQ(nnue.lines,
              std::vector<std::string>{"info string NNUE evaluation using x.nnue enabled"});

    // The loaded name is still x.nnue, so asking for another one counts as not loaded and gives
    // five error lines.
    NetworkReport missing = network_report("y.nnue", defaultName);
    EXPECT_FALSE(missing.usable);
    ASSERT_EQ(missing.lines.size(), 5u);
    EXPECT_EQ(missing.lines[0], "info string ERROR: If the UCI option \"Use NNUE\" is set to true, "
                                "network evaluation parameters compatible with the engine must be "
                                "available.");
    EXPECT_EQ(missing.lines[1], "info string ERROR: The option is set to true, but the network "
                                "file y.nnue was not loaded successfully.");
    EXPECT_EQ(missing.lines[2],
              "info string ERROR: The UCI option EvalFile might need to specify "
              "the full path, including the directory name, to the network file.");
    const std::string download = "info string ERROR: The default net can be downloaded from: ";
    // A search limited to position 0 finds the text only at the start, so this tests for a prefix.
    EXPECT_EQ(missing.lines[3].rfind(download, 0), 0u) << missing.lines[3];
    // The line must be longer than the prefix and the file name together, which means that
    // something stands between them.
    EXPECT_GT(missing.lines[3].size(), download.size() + defaultName.size());
    EXPECT_EQ(missing.lines[3].substr(missing.lines[3].size() - defaultName.size()), defaultName);
    EXPECT_EQ(missing.lines[4], "info string ERROR: The engine will be terminated now.");
    loadedNetworkName.reset();
}

TEST(NetworkReport, AMissingRequiredNetworkEndsTheProgramWithStatusOne) {
    init_options();
    init(false, "absent.nnue", {}); // asks for the file without loading it
    // Set by hand after init, which gives a required network that is not loaded: the state in
    // which check_network must end the program.
    networkEnabled = true;
    loadedNetworkName.reset();
    // The report goes to standard output; the child sends it to standard error to match it.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            check_network();
        },
        ::testing::ExitedWithCode(1),
        "ERROR: The option is set to true, but the network file absent.nnue was not loaded.*\n"
        ".*\n.*downloaded from: .*nn-62ef826d1a6d.nnue\n.*The engine will be terminated now.");

    // The name alone counts as loaded here. The call below runs in the test process itself, so
    // check_network has to return after printing its one line.
    loadedNetworkName = "absent.nnue";
    ::testing::internal::CaptureStdout();
    check_network();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "info string NNUE evaluation using absent.nnue enabled\n");
    loadedNetworkName.reset();
    init_options();
}

TEST(EmbeddedNetwork, HoldsTheDataFileWhenTheBuildHadOne) {
    std::ifstream file(std::string(CORVANE_SOURCE_DIR) + "/data/" + DefaultNetworkName,
                       std::ios::binary);
    const EmbeddedNetwork embedded = embedded_network();
    // Without the data file the program must hold an empty network, and there is nothing more to
    // compare.
    if (!file) {
        EXPECT_EQ(embedded.size, 0u);
        return;
    }
    // The extra parentheses around the first argument keep this from being read as a function
    // declaration.
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Stops the test if the sizes differ, because the comparison below reads as many embedded
    // bytes as the file has.
    ASSERT_EQ(embedded.size, bytes.size());
    EXPECT_TRUE(
        std::equal(bytes.begin(), bytes.end(), reinterpret_cast<const char*>(embedded.data)));
}

} // namespace
} // namespace Corvane::Eval::NNUE
