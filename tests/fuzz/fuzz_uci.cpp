// Whole UCI conversations through the command handler, searches included.
// Input: command lines. The harness keeps the run short and local, and nothing else:
// every "go" gets a node limit in front of its own words (which keep their values, perft
// depths included: each input ends with "stop"), "bench" runs on the current position
// with its limit capped when the limit is one it would search, Threads and Hash are
// capped, "$SYZYGY" stands for the shared tablebase folder, a Debug Log File goes to
// /dev/null, and commands that end the process or read networks are left out (their own
// targets and tests cover them). Commands reach a running search as a GUI would send them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "search/thread.h"
#include "uci/options.h"
#include "uci/startup.h"
#include "uci/uci.h"

using namespace Corvane;

namespace {

constexpr std::size_t MaxLines      = 48;
constexpr std::size_t MaxLineLength = 2048;
constexpr long NodeLimit            = 2000;

std::vector<std::string> words(const std::string& line) {
    std::istringstream is(line);
    std::vector<std::string> out;
    for (std::string w; is >> w;) out.push_back(w);
    return out;
}

std::string join(const std::vector<std::string>& w, std::size_t from, std::size_t to) {
    std::string s;
    for (std::size_t i = from; i < to && i < w.size(); ++i) s += (s.empty() ? "" : " ") + w[i];
    return s;
}

long number_or(const std::string& text, long fallback) {
    try {
        return std::stol(text);
    } catch (...) {
        return fallback;
    }
}

// bench searches inside the call, where no "stop" can reach it: a limit it would run is
// capped; anything it refuses (malformed, 0, past the maximum, limit types that never end)
// is passed as written.
std::string bounded_bench(const std::vector<std::string>& w) {
    auto word = [&](std::size_t i, const char* fallback) {
        return i < w.size() ? w[i] : std::string(fallback);
    };
    const std::string hash =
        std::to_string(std::max(1L, std::min(32L, number_or(word(1, "16"), 1))));
    const std::string threads =
        std::to_string(std::max(1L, std::min(4L, number_or(word(2, "1"), 1))));
    std::string limit      = word(3, "13");
    const std::string type = word(5, "depth");
    const struct {
        const char* type;
        long long max, cap;
    } caps[] = {{"depth", 245, 3},          {"perft", 245, 3},       {"nodes", INT64_MAX, 2000},
                {"movetime", INT64_MAX, 5}, {"wtime", INT64_MAX, 5}, {"btime", INT64_MAX, 5}};
    if (!limit.empty() && limit.find_first_not_of("0123456789") == std::string::npos)
        for (const auto& c : caps) {
            if (type != c.type) continue;
            try {
                const long long v = std::stoll(limit);
                if (v >= 1 && v <= c.max) limit = std::to_string(std::min(v, c.cap));
            } catch (...) { // past 64 bits: refused
            }
        }
    return "bench " + hash + " " + threads + " " + limit + " current " + type + " " +
           word(6, "mixed");
}

bool same_name(const std::string& a, const std::string& b) {
    return !NameOrder()(a, b) && !NameOrder()(b, a);
}

// The line as the harness runs it, or "" to leave it out; names the option it sets.
std::string bounded(const std::string& line, std::string& optionName) {
    std::vector<std::string> w = words(line);
    if (w.empty()) return "";
    const std::string& command = w[0];
    if (command == "quit") return ""; // it would end the process
    if (command == "bench") {
        optionName = "Threads"; // bench sets Threads and Hash; both are reset afterwards
        return bounded_bench(w);
    }
    // Before the other words: "searchmoves" takes every word after it.
    if (command == "go")
        return "go nodes " + std::to_string(NodeLimit) + " " + join(w, 1, w.size());
    if (command != "setoption") return line;

    std::size_t value = 2;
    while (value < w.size() && w[value] != "value") ++value;
    optionName       = join(w, 2, value);
    std::string text = join(w, value + 1, w.size());
    if (!has_option(optionName)) return line;
    auto is = [&](const char* name) { return same_name(optionName, name); };
    if (is("EvalFile")) return "";
    if (is("Threads")) text = std::to_string(std::max(1L, std::min(4L, number_or(text, 1))));
    if (is("Hash")) text = std::to_string(std::max(1L, std::min(32L, number_or(text, 1))));
    if (is("Debug Log File") && !text.empty()) text = "/dev/null";
    if (is("SyzygyPath") && text == "$SYZYGY") text = CORVANE_SHARED_DIR "/syzygy";
    return "setoption name " + optionName + " value " + text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char*** argv) {
    // The engine's output is of no interest and would drown libFuzzer's.
    if (!std::freopen("/dev/null", "w", stdout)) return 1;
    char* args[] = {(*argv)[0], nullptr};
    start_up(1, args);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
    std::set<std::string> changed;
    std::string line;
    for (std::size_t n = 0; n < MaxLines && std::getline(input, line); ++n) {
        if (line.size() > MaxLineLength) line.resize(MaxLineLength);
        std::string optionName;
        std::string command = bounded(line, optionName);
        if (command.empty()) continue;
        if (!optionName.empty() && has_option(optionName)) changed.insert(optionName);
        if (command.rfind("bench", 0) == 0) changed.insert("Hash");
        UCI::execute(command);
    }
    UCI::execute("stop");
    threadPool.wait_for_search_finished();

    // The next input starts from the same engine settings.
    for (const std::string& name : changed)
        if (option(name).kind_name() != "button")
            UCI::execute("setoption name " + name + " value " + option(name).default_text());
    UCI::execute("position startpos");
    return 0;
}
