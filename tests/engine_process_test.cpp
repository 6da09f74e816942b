// Runs the built engine as a separate process, the way a GUI does.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace Corvane {
namespace {

// Fed closes the pipe once the input is written, KeptOpen holds it open until the engine ends its
// output, and Closed starts the engine without a descriptor 0.
enum class Stdin { Fed, KeptOpen, Closed };

struct EngineRun {
    std::string out, err;
    // Stays -1 when the pipes cannot be made, and is -1 again when a signal ended the engine.
    int exitStatus = -1;
    bool timedOut  = false;
};

// Feeds input (then closes the pipe unless kept open) and collects both outputs.
EngineRun run_engine(const std::vector<std::string>& args, const std::string& input,
                     Stdin mode = Stdin::Fed) {
    int in[2], out[2], err[2];
    EngineRun r;
    if (pipe(in) || pipe(out) || pipe(err)) return r;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // The child must drop its copy of in[1] as well: while a write end is open anywhere, its
        // standard input never reaches the end.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        if (mode == Stdin::Closed) close(0);
        std::vector<char*> argv{const_cast<char*>(CORVANE_ENGINE_PATH)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only if execv fails. _exit leaves without running the test program's exit
        // handlers or flushing its copied buffers.
        _exit(127);
    }
    close(in[0]);
    // With the parent's write ends closed, reading the outputs reports their end once the engine
    // has gone.
    close(out[1]);
    close(err[1]);
    // Writing to an engine that has already quit must return an error, not kill the test program.
    signal(SIGPIPE, SIG_IGN);
    // A blocking write of a large input could deadlock: the engine stuck on a full output pipe,
    // this process stuck on a full input pipe.
    fcntl(in[1], F_SETFL, O_NONBLOCK);
    int inFd = in[1];
    if (mode == Stdin::Closed) {
        close(inFd);
        inFd = -1;
    }

    std::size_t written = 0;
    auto deadline       = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Counts the output pipes that have not ended. The loop waits for both, so output written just
    // before the exit is still collected.
    int open            = 2;
    while (open > 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            r.timedOut = true;
            // The waitpid below still reaps the killed process.
            kill(pid, SIGKILL);
            break;
        }
        // With empty input this holds on the first pass, so the engine sees the end of input at
        // once.
        if (inFd >= 0 && mode == Stdin::Fed && written == input.size()) {
            close(inFd);
            inFd = -1;
        }
        pollfd fds[3]  = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
        // The input pipe is polled only while text remains. Otherwise its free space would make
        // poll return immediately and the loop would spin.
        bool wantWrite = inFd >= 0 && written < input.size();
        // The 100 ms limit brings a silent engine back to the deadline check.
        if (poll(fds, wantWrite ? 3 : 2, 100) < 0) break;
        for (int i = 0; i < 2; ++i) {
            // A hang-up can arrive with data still in the pipe, so it is read like normal input
            // until read returns 0.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buf[65536];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0)
                (i == 0 ? r.out : r.err).append(buf, std::size_t(n));
            else {
                // poll skips a descriptor of -1, and the cleanup after the loop then does not
                // close it twice.
                close(fds[i].fd);
                (i == 0 ? out[0] : err[0]) = -1;
                --open;
            }
        }
        if (wantWrite && (fds[2].revents & POLLOUT)) {
            // A write may take only part of the text. On EAGAIN the same part is tried again;
            // after another error, such as a closed pipe, the rest counts as written.
            ssize_t n = write(inFd, input.data() + written, input.size() - written);
            if (n > 0)
                written += std::size_t(n);
            else if (n < 0 && errno != EAGAIN)
                written = input.size();
        }
    }
    for (int fd : {out[0], err[0], inFd})
        if (fd >= 0) close(fd);
    int status = 0;
    waitpid(pid, &status, 0);
    r.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// A last line without a newline counts as a line, and a final newline adds no empty one.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(EngineProcess, StartsWithTheIdentificationLine) {
    EngineRun r = run_engine({}, "quit\n");
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0);
    std::vector<std::string> lines = lines_of(r.out);
    // One line in all means that quit itself prints nothing.
    ASSERT_EQ(lines.size(), 1u) << r.out;
    EXPECT_EQ(lines[0].rfind("Corvane ", 0), 0u);
    EXPECT_NE(lines[0].find(" by the Corvane developers"), std::string::npos);
}

TEST(EngineProcess, EndOfInputActsAsQuit) {
    struct {
        const char* input;
        Stdin mode;
        const char* replies; // stdout after the identification line
    } cases[] = {
        {"isready\n", Stdin::Fed, "readyok\n"},
        {"isready", Stdin::Fed, "readyok\n"}, // last line without a newline
        {"", Stdin::Fed, ""},
        {"", Stdin::Closed, ""},
        {"quit\nisready\n", Stdin::Fed, ""},
        {"\n# comment\nfoo bar\nisready\n", Stdin::Fed,
         "info string Unknown command: foo bar\nreadyok\n"},
    };
    for (const auto& c : cases) {
        EngineRun r = run_engine({}, c.input, c.mode);
        ASSERT_FALSE(r.timedOut) << c.input;
        EXPECT_EQ(r.exitStatus, 0) << c.input;
        // Cuts off the identification line. Without a newline, npos + 1 wraps to 0 and the whole
        // output is compared.
        EXPECT_EQ(r.out.substr(r.out.find('\n') + 1), c.replies) << c.input;
        EXPECT_EQ(r.err, "") << c.input;
    }
}

TEST(EngineProcess, CommandLineWordsRunOnceWithoutReadingInput) {
    // Standard input stays open: a process that waited for it would time out.
    EngineRun r = run_engine({"isready"}, "", Stdin::KeptOpen);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out.substr(r.out.find('\n') + 1), "readyok\n");

    // The words are joined, each followed by one space.
    r = run_engine({"foo", "bar"}, "", Stdin::KeptOpen);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out.substr(r.out.find('\n') + 1), "info string Unknown command: foo bar \n");
}

TEST(EngineProcess, SurvivesLongLinesAndBinaryGarbage) {
    std::string garbage;
    // Holds all byte values, NUL included, except the newline, which would split the command in
    // two.
    for (int i = 0; i < 256; ++i) garbage += char(i == '\n' ? 'x' : i);
    // The first line has 4,194,304 characters, and the Hash value of 100,000 nines fits no
    // built-in integer type.
    std::string input = std::string(1 << 22, 'x') + "\n" + garbage + "\n" + "setoption name " +
                        garbage + " value " + garbage + "\n" + "setoption name Hash value " +
                        std::string(100000, '9') + "\n" +
                        "setoption name Threads value \x01\xfe\n" + "isready\n";
    EngineRun r = run_engine({}, input);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0);
    std::vector<std::string> lines = lines_of(r.out);
    ASSERT_FALSE(lines.empty());
    // Only the last reply is fixed: the engine must still answer after all of this.
    EXPECT_EQ(lines.back(), "readyok");
}

std::string temp_path(const std::string& name) {
    // The process id keeps test programs running at the same time apart.
    return testing::TempDir() + "corvane_" + std::to_string(getpid()) + "_" + name;
}

TEST(EngineProcess, DebugLogCopiesTheConsoleTraffic) {
    std::string path = temp_path("debug.log");
    std::remove(path.c_str());
    EngineRun r = run_engine({}, "setoption name Debug Log File value " + path +
                                     "\nuci\nisready\nsetoption name Debug Log File value other\n"
                                     "quit\n");
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0);

    // Everything after the setoption line went through the log; the second name
    // keeps the first file.
    std::vector<std::string> out = lines_of(r.out);
    ASSERT_GT(out.size(), 3u);
    std::string expected = ">> uci\n";
    // out[0] was printed before the log opened, and the last line answers isready, so the lines
    // between them are the reply to uci. With 5 lines, these are out[1] to out[3].
    for (std::size_t i = 1; i + 1 < out.size(); ++i) expected += "<< " + out[i] + "\n";
    expected += ">> isready\n<< readyok\n>> setoption name Debug Log File value other\n>> quit\n";
    EXPECT_EQ(out.back(), "readyok");

    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string log;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) log.append(buf, n);
    std::fclose(f);
    std::remove(path.c_str());
    // Clears up in case the engine did open the second name, which is relative to the working
    // directory.
    std::remove("other");
    EXPECT_EQ(log, expected);
}

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An unopenable file is reported and leaves logging off; an emptied value ends the log,
// after which a new name starts a new one.
TEST(EngineProcess, DebugLogReportsBadFilesAndSwitchesOffWhenEmptied) {
    // The directory is not created here, so opening a file in it fails.
    std::string missing = temp_path("missing-dir/debug.log");
    std::string first = temp_path("first.log"), second = temp_path("second.log");
    EngineRun r = run_engine({}, "setoption name Debug Log File value " + missing +
                                     "\nisready\nsetoption name Debug Log File value " + first +
                                     "\nisready\nsetoption name Debug Log File value\nisready\n"
                                     "setoption name Debug Log File value " +
                                     second + "\nd\nsetoption name Debug Log File value <empty>\n");
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> out = lines_of(r.out);
    // The identification, the error and three readyok make 5 lines before the output of d.
    ASSERT_GE(out.size(), 5u) << r.out;
    EXPECT_EQ(out[1], "info string Unable to open debug log file " + missing);
    EXPECT_EQ(out[2], "readyok");
    // The command that empties the value is still logged, but the isready after it and its reply
    // are not.
    EXPECT_EQ(file_text(first), ">> isready\n<< readyok\n>> setoption name Debug Log File value\n");
    const std::string log = file_text(second);
    // The output of d starts with an empty line, which gets its own "<< " mark.
    EXPECT_EQ(log.rfind(">> d\n<< \n<<  +---", 0), 0u) << log;
    EXPECT_NE(log.find(">> setoption name Debug Log File value <empty>\n"), std::string::npos);
    std::remove(first.c_str());
    std::remove(second.c_str());
}

} // namespace
} // namespace Corvane
