// The search seen through the protocol, against the built engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "engine_process.h"

namespace {

// Splits at any whitespace, so runs of spaces give no empty words and an empty line gives an empty
// vector.
std::vector<std::string> words(const std::string& line) {
    std::istringstream is(line);
    std::vector<std::string> w;
    for (std::string t; is >> t;) w.push_back(t);
    return w;
}

// The word after key in line, or "".
std::string field(const std::string& line, const std::string& key) {
    // Whole words are compared, so "pv" does not match "multipv". A key that ends the line gives
    // "" because nothing follows it.
    auto w  = words(line);
    auto it = std::find(w.begin(), w.end(), key);
    return it != w.end() && it + 1 != w.end() ? *(it + 1) : "";
}

// Looks only at the last line, where read_until stopped. A timeout leaves the list empty and gives
// "", while a search without a legal move gives "(none)", which is not empty.
std::string best_move(const std::vector<std::string>& lines) {
    return lines.empty() ? "" : field(lines.back(), "bestmove");
}

// Each test gets a new fixture object and with it its own engine process, so options set in one
// test do not reach the next. SetUp completes the "uci" handshake before any other command.
// TearDown requires exit code 0 after "quit", so an engine that crashed fails the test even if the
// body passed.
struct SearchFixture : testing::Test {
    void SetUp() override {
        ASSERT_TRUE(engine.running());
        engine.send("uci");
        ASSERT_FALSE(engine.read_until("uciok", 10000).empty());
    }
    void TearDown() override {
        engine.send("quit");
        EXPECT_EQ(engine.finish(10000), 0);
    }
    // Runs one search and returns its lines up to "bestmove".
    std::vector<std::string> search(const std::string& position, const std::string& go,
                                    int timeoutMs = 60000) {
        engine.send(position);
        engine.send(go);
        return engine.read_until("bestmove", timeoutMs);
    }
    EngineProcess engine;
};

} // namespace

TEST_F(SearchFixture, NoLegalMoveReportsDepthZeroAndNoMove) {
    struct Case {
        const char* fen;
        const char* score;
    } cases[] = {
        {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "info depth 0 score cp 0"},   // stalemate
        {"7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", "info depth 0 score mate 0"}, // checkmate
    };
    for (const Case& c : cases) {
        auto lines = search(std::string("position fen ") + c.fen, "go depth 5");
        ASSERT_GE(lines.size(), 2u) << c.fen;
        EXPECT_EQ(lines[lines.size() - 2], c.score) << c.fen;
        EXPECT_EQ(lines.back(), "bestmove (none)") << c.fen;
    }
    // searchmoves naming no legal move leaves nothing to search either.
    auto lines = search("position startpos", "go depth 3 searchmoves e2e5");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "bestmove (none)");
}

TEST_F(SearchFixture, InfiniteAndPonderWaitForTheController) {
    engine.send("position startpos");
    engine.send("go infinite depth 1");
    // The one iteration is done at once, but the move must wait for "stop".
    EXPECT_TRUE(engine.read_until("bestmove", 500).empty());
    // The reply shows that the engine still reads commands while it holds back the move. The count
    // then catches a "bestmove" that came after the 500 ms wait but before "readyok".
    engine.send("isready");
    auto ready = engine.read_until("readyok", 5000);
    ASSERT_FALSE(ready.empty());
    EXPECT_EQ(std::count_if(ready.begin(), ready.end(),
                            [](const std::string& l) { return l.rfind("bestmove", 0) == 0; }),
              0);
    engine.send("stop");
    EXPECT_NE(best_move(engine.read_until("bestmove", 5000)), "");

    // No new position is sent, so the start position still applies. Here "ponderhit", not "stop",
    // releases the move.
    engine.send("go ponder depth 2");
    EXPECT_TRUE(engine.read_until("bestmove", 500).empty());
    engine.send("ponderhit");
    EXPECT_NE(best_move(engine.read_until("bestmove", 5000)), "");
}

TEST_F(SearchFixture, EveryGoReportsTheEvaluationInUseFirst) {
    struct Case {
        const char* setting;
        const char* report;
    } cases[] = {
        {"setoption name Use NNUE value true",
         "info string NNUE evaluation using nn-62ef826d1a6d.nnue enabled"},
        {"setoption name Use NNUE value false", "info string classical evaluation enabled"},
    };
    for (const Case& c : cases) {
        engine.send(c.setting);
        auto lines = search("position startpos", "go depth 1");
        ASSERT_FALSE(lines.empty()) << c.setting;
        // Comparing the very first line also shows that neither the option nor the position
        // command printed anything before it.
        EXPECT_EQ(lines.front(), c.report);
    }
}

TEST_F(SearchFixture, MateLimitStopsWhenTheMateIsFound) {
    // 1.Re8+ Rxe8 2.Rxe8 mate.
    auto lines = search("position fen 2r3k1/5ppp/8/8/8/8/4RPPP/4R1K1 w - - 0 1", "go mate 2");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(best_move(lines), "e2e8");
    // Searches backwards for the last line with both a score and a variation. The spaces around "
    // pv " keep "multipv" from matching.
    auto last = std::find_if(lines.rbegin(), lines.rend(), [](const std::string& l) {
        return l.find(" score ") != std::string::npos && l.find(" pv ") != std::string::npos;
    });
    ASSERT_NE(last, lines.rend());
    EXPECT_NE(last->find("score mate 2"), std::string::npos) << *last;
}

TEST_F(SearchFixture, MultiPvPrintsOneLinePerVariationAndIteration) {
    engine.send("setoption name MultiPV value 3");
    auto lines = search("position startpos", "go depth 6");
    for (int depth = 1; depth <= 6; ++depth) {
        std::set<std::string> firstMoves;
        std::vector<std::string> multipvs;
        for (const std::string& l : lines)
            if (l.rfind("info depth " + std::to_string(depth) + " seldepth", 0) == 0) {
                multipvs.push_back(field(l, "multipv"));
                firstMoves.insert(field(l, "pv"));
            }
        EXPECT_EQ(multipvs, (std::vector<std::string>{"1", "2", "3"})) << "depth " << depth;
        EXPECT_EQ(firstMoves.size(), 3u) << "depth " << depth;
    }
    // With fewer legal moves than lines, each legal move is one line.
    auto few      = search("position fen k7/8/8/8/8/8/8/K7 w - - 0 1", "go depth 3");
    int lastDepth = 0;
    for (const std::string& l : few)
        if (l.rfind("info depth 3 ", 0) == 0) ++lastDepth;
    EXPECT_EQ(lastDepth, 3);
    engine.send("setoption name MultiPV value 1");
}

TEST_F(SearchFixture, WeakenedPlayStillPrintsOneLinePerIterationAndAMove) {
    // The weakened search looks at four lines but reports only the "MultiPV" ones.
    for (const char* setting :
         {"setoption name Skill Level value 3", "setoption name UCI_LimitStrength value true"}) {
        engine.send(setting);
        auto lines  = search("position startpos moves e2e4", "go depth 6");
        int deepest = 0;
        for (const std::string& l : lines)
            if (l.rfind("info depth 6 seldepth", 0) == 0) ++deepest;
        EXPECT_EQ(deepest, 1) << setting;
        std::string best = best_move(lines);
        // Four characters mean a plain move such as "e7e5"; "(none)" has six and a missing answer
        // has none.
        EXPECT_EQ(best.size(), 4u) << setting << ": " << best;
    }
    // Switched off first, so that only the skill level weakens the searches below.
    engine.send("setoption name UCI_LimitStrength value false");

    // At the lowest level the move varies from search to search.
    engine.send("setoption name Skill Level value 0");
    std::set<std::string> played;
    for (int run = 0; run < 12; ++run)
        played.insert(best_move(search("position startpos moves e2e4", "go depth 5")));
    EXPECT_GT(played.size(), 1u);
    engine.send("setoption name Skill Level value 20");
}

TEST_F(SearchFixture, SearchmovesRestrictsTheRoot) {
    auto lines       = search("position startpos", "go depth 6 searchmoves a2a3 h2h3");
    std::string best = best_move(lines);
    EXPECT_TRUE(best == "a2a3" || best == "h2h3") << best;
    // Checks the lines of every iteration, not only the final move, so a root move outside the
    // list shows up even if it is dropped later.
    for (const std::string& l : lines)
        if (l.find(" pv ") != std::string::npos) {
            std::string first = field(l, "pv");
            EXPECT_TRUE(first == "a2a3" || first == "h2h3") << l;
        }
}

TEST_F(SearchFixture, SingleLegalMoveWithAClockReturnsWithoutUsingTheBudget) {
    // Ten minutes on the clock would give several seconds for a normal move.
    auto start = std::chrono::steady_clock::now();
    auto lines =
        search("position fen k7/8/8/8/8/8/1q6/K7 w - - 0 1", "go wtime 600000 btime 600000", 8000);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    // If the 8 seconds run out, the list is empty and the move is "", so this check fails on a
    // timeout too.
    EXPECT_EQ(best_move(lines), "a1b2");
    EXPECT_LT(ms, 8000);
}

namespace {

// Looks only at the characters: "-12" and "0" pass, "cp" and an empty word do not.
bool is_number(const std::string& w) {
    return !w.empty() && w.find_first_not_of("-0123456789") == std::string::npos;
}

// Whether line is a pv info line with the fields in their order.
bool well_formed_pv_line(const std::string& line) {
    auto w        = words(line);
    std::size_t i = 0;
    // Both helpers move i only on a match, and ++i is then at least 1 and counts as true. After a
    // miss i stays, so another word can be tried at the same place. For "info depth 4", three
    // matches take i from 0 to 3.
    auto take     = [&](const std::string& word) { return i < w.size() && w[i] == word && ++i; };
    auto number   = [&] { return i < w.size() && is_number(w[i]) && ++i; };
    if (!(take("info") && take("depth") && number() && take("seldepth") && number() &&
          take("multipv") && number() && take("score") && (take("cp") || take("mate")) &&
          number() && take("wdl") && number() && number() && number()))
        return false;
    // A bound word is optional and at most one is taken; ignoring the result of the second call
    // allows for neither.
    if (!take("lowerbound")) take("upperbound");
    if (!(take("nodes") && number() && take("nps") && number())) return false;
    if (take("hashfull") && !number()) return false;
    if (!(take("tbhits") && number() && take("time") && number() && take("pv"))) return false;
    return i < w.size(); // at least one move
}

} // namespace

TEST_F(SearchFixture, InfoLinesCarryTheirFields) {
    // well_formed_pv_line requires the word "wdl" and three numbers after it, so this option must
    // be on.
    engine.send("setoption name UCI_ShowWDL value true");
    auto lines  = search("position startpos", "go depth 4");
    int pvLines = 0;
    for (const std::string& l : lines)
        if (l.find(" pv ") != std::string::npos) {
            EXPECT_TRUE(well_formed_pv_line(l)) << l;
            ++pvLines;
        }
    // Depths 1 to 4 give one line each, as only one variation is printed.
    EXPECT_EQ(pvLines, 4);
    engine.send("setoption name UCI_ShowWDL value false");
}

TEST_F(SearchFixture, TacticsAreFoundWithinANodeLimit) {
    struct Case {
        const char* fen;
        const char* move;
    } cases[] = {
        {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", "a1a8"},        // back-rank mate
        {"6rk/6pp/8/6N1/8/8/8/6K1 w - - 0 1", "g5f7"},        // smothered mate
        {"2r3k1/5ppp/8/8/8/8/4RPPP/4R1K1 w - - 0 1", "e2e8"}, // mate in two
        {"r3k3/8/8/1N6/8/8/8/4K3 w - - 0 1", "b5c7"},         // knight fork
        {"4k3/8/8/8/8/8/4q3/4K2R w K - 0 1", "e1e2"},         // take the queen
        {"8/1P6/8/8/8/8/k7/4K3 w - - 0 1", "b7b8q"},          // promote
    };
    for (const Case& c : cases) {
        // Each case is announced as a new game, and the node limit keeps the effort independent of
        // the machine's speed.
        engine.send("ucinewgame");
        auto lines = search(std::string("position fen ") + c.fen, "go nodes 300000");
        EXPECT_EQ(best_move(lines), c.move) << c.fen;
    }
}

TEST(Bench, NodeCountIsTheSameOnEveryRun) {
    // Starts the engine with arguments instead of protocol commands, waits up to 300 seconds for
    // it to end by itself, and returns the node count as text, or "missing".
    auto run = [](const std::vector<std::string>& args) {
        EngineProcess engine(args);
        EXPECT_EQ(engine.finish(300000), 0);
        std::string err = engine.error_text();
        // Progress per position, then the summary, all on standard error.
        EXPECT_NE(err.find("\nPosition: 1/47 (rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - "
                           "0 1)\n"),
                  std::string::npos);
        EXPECT_NE(err.find("\nPosition: 47/47 ("), std::string::npos);
        EXPECT_NE(err.find("\n===========================\nTotal time (ms) : "), std::string::npos);
        EXPECT_NE(err.find("\nNodes/second    : "), std::string::npos);
        std::size_t at = err.find("Nodes searched  : ");
        if (at == std::string::npos) return std::string("missing");
        // The label is 18 characters long, so the remaining text starts with the number, and
        // taking the first word drops everything after it.
        return words(err.substr(at + 18))[0];
    };
    std::string first = run({"bench", "16", "1", "6"});
    // Two runs that both lack the count, or both count nothing, would compare equal, so these two
    // results are ruled out before the comparison.
    EXPECT_NE(first, "missing");
    EXPECT_NE(first, "0");
    EXPECT_EQ(run({"bench", "16", "1", "6"}), first);
    // With "eval" as the last argument no nodes are searched, so the count stays 0.
    EXPECT_EQ(run({"bench", "16", "1", "1", "default", "eval"}), "0");
}
