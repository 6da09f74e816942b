/*
 * Drives the global thread pool through option changes, new games and "go" commands, then checks
 * the threads' tables, their root data and the printed answer. The base fixture gives each test a
 * one-thread pool and a small hash table and empties the pool afterwards. One derived fixture adds
 * a game position with its state history, and another writes finished results into the threads by
 * hand to test the vote between them. Searches run on the pool's threads, so a test has to wait
 * for the end of a search before it reads the captured output or the root lists.
 */
#include <gtest/gtest.h>

#include "classical_evaluation.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "board/move_text.h"
#include "board/movegen.h"
#include "board/perft.h"
#include "board/position.h"
#include "platform/processor_groups.h"
#include "search/thread.h"
#include "search/transposition.h"
#include "uci/game.h"
#include "uci/go_command.h"
#include "uci/options.h"
#include "uci/thread_setup.h"
#include "uci/uci.h"

using namespace Corvane;

namespace {

class ThreadPoolTest : public ::testing::Test {
protected:
    // The options have to exist before they can be looked up by name. A Hash value of 1 gives the
    // 32768 clusters that the size checks count in, and the pool starts with the main thread
    // alone.
    void SetUp() override {
        init_options();
        Testing::use_classical_evaluation();
        init_board_tables();
        attach_search_options();
        option("Hash").assign("1");
        threadPool.resize_pool(1);
    }
    void TearDown() override {
        // The game owner is cleared while the threads still exist, because the command loop's
        // position refers to the main thread and the next line removes it.
        UCI::set_game_owner(nullptr, nullptr);
        threadPool.resize_pool(0);
    }

    // Takes the part of the command after the word "setoption", so the stream starts at "name".
    static void setoption(const std::string& args) {
        std::istringstream is(args);
        set_option(is);
    }

    // Marks the tables that a clear must reset.
    static void dirty(Thread& th) {
        th.fromToHistory.cells[Black][77].value                                         = 900;
        th.earlyPlyHistory.cells[3][4095].value                                         = -12;
        th.captureStats.cells[WhiteQueen][SqD5][Pawn].value                             = 40;
        th.followUpHistory[1][0].tables[WhiteKnight][SqF3].cells[BlackPawn][SqE5].value = 5;
        // This cell belongs to the one table whose initial value is -1, so a clear that fills
        // everything with 0 would still be noticed by is_cleared().
        th.followUpHistory[0][1].tables[NoPiece][SqA1].cells[BlackKing][SqH8].value     = 3;
        th.replyMoves.moves[BlackBishop][SqC4] = encode_move(SqB1, SqC3);
    }

    // Whether every table holds its initial contents.
    static bool is_cleared(const Thread& th) {
        for (const auto& row : th.replyMoves.moves)
            for (Move m : row)
                if (m != NoMove) return false;
        for (const auto& row : th.fromToHistory.cells)
            for (auto c : row)
                if (c != 0) return false;
        for (const auto& row : th.earlyPlyHistory.cells)
            for (auto c : row)
                if (c != 0) return false;
        for (const auto& plane : th.captureStats.cells)
            for (const auto& row : plane)
                for (auto c : row)
                    if (c != 0) return false;
        for (const auto& byCapture : th.followUpHistory)
            for (const FollowUpHistory& fu : byCapture)
                for (int pc = 0; pc < PieceSlots; ++pc)
                    for (int sq = 0; sq < SquareCount; ++sq)
                        for (const auto& row : fu.tables[pc][sq].cells)
                            for (auto c : row)
                                if (c != (pc == NoPiece && sq == SqA1 ? -1 : 0)) return false;
        return true;
    }

    // Writes an entry through the slot that probe() returns, then probes again to prove that it
    // can be found. Without that proof, a later "not found" would say nothing about clearing. A
    // failed assertion leaves only this helper, not the calling test.
    static void store_something(Key key) {
        bool found;
        transpositionTable.probe(key, found)->save(key, 1, false, ExactBound, 3, NoMove, 2);
        ASSERT_TRUE((transpositionTable.probe(key, found), found));
    }
};

TEST_F(ThreadPoolTest, ThreadsOptionBuildsSleepingClearedThreads) {
    const Key key = 0x123456789ABCDEFull;
    store_something(key);
    threadPool.main()->lastScore = 77;
    dirty(*threadPool.main());

    // Changing the count has to leave no trace of the marks above: the tables, the last score and
    // the stored entry are all expected in their initial state, for the main thread as well as the
    // added ones.
    setoption("name Threads value 4");
    ASSERT_EQ(threadPool.size(), 4u);
    EXPECT_EQ(search_thread_count(), 4u); // what binding threads to nodes goes by
    EXPECT_EQ(threadPool.main()->index(), 0u);
    for (std::size_t i = 0; i < threadPool.size(); ++i) {
        EXPECT_EQ(threadPool[i]->index(), i);
        threadPool[i]->wait_until_idle(); // returns at once only for a sleeping thread
        EXPECT_TRUE(is_cleared(*threadPool[i])) << i;
    }
    EXPECT_EQ(threadPool.main()->lastScore, 32001);
    EXPECT_EQ(threadPool.main()->lastTimeReduction, 1.0);
    EXPECT_EQ(transpositionTable.cluster_count(), 32768u);
    // Starting from true makes sure that the false expected below was written by probe().
    bool found = true;
    transpositionTable.probe(key, found);
    EXPECT_FALSE(found);

    // The fraction is dropped, not rounded: 2.7 gives two threads.
    setoption("name Threads value 2.7");
    EXPECT_EQ(threadPool.size(), 2u);
    EXPECT_EQ(search_thread_count(), 2u);
}

TEST_F(ThreadPoolTest, NewGameAndClearHashResetSearchState) {
    threadPool.resize_pool(2);
    for (const char* command : {"ucinewgame", "Clear Hash"}) {
        const Key key = 0xFEDCBA9876543210ull;
        store_something(key);
        // Every thread is marked, since a reset that reached only the main thread would otherwise
        // go unnoticed.
        for (Thread* th : threadPool) dirty(*th);
        threadPool.main()->lastScore = -5;
        timeManager.nodeBudget       = 12345;

        if (std::string(command) == "ucinewgame")
            UCI::new_game();
        else
            setoption("name Clear Hash");

        for (Thread* th : threadPool) EXPECT_TRUE(is_cleared(*th)) << command;
        EXPECT_EQ(threadPool.main()->lastScore, InfiniteValue) << command;
        EXPECT_EQ(timeManager.nodeBudget, 0) << command;
        bool found = true;
        transpositionTable.probe(key, found);
        EXPECT_FALSE(found) << command;
    }
}

TEST_F(ThreadPoolTest, HashOptionResizesTheTable) {
    // The lower-case name must match the option too. Four times 32768 gives 131072 clusters, and
    // the rejected 0 below must leave that size alone.
    setoption("name hash value 4");
    EXPECT_EQ(transpositionTable.cluster_count(), 4u * 32768);
    setoption("name Hash value 0");
    EXPECT_EQ(transpositionTable.cluster_count(), 4u * 32768);
}

// Run under the sanitizer build, this also shows that nothing leaks.
TEST_F(ThreadPoolTest, RepeatedResizesAndNewGames) {
    // The counts go up and down in turn, and each new pool must be able to start a new game at
    // once.
    for (std::size_t n : {3, 1, 5, 2, 9, 1}) {
        threadPool.resize_pool(n);
        ASSERT_EQ(threadPool.size(), n);
        UCI::new_game();
    }
    // An empty pool is a valid state from which it must be possible to grow again.
    threadPool.resize_pool(0);
    EXPECT_TRUE(threadPool.empty());
    threadPool.resize_pool(2);
    EXPECT_EQ(threadPool.size(), 2u);
}

// Adds a pool of three and a position reached by two moves, so the root has earlier states behind
// it. The history then holds three records: the start, after e2e4 and after c7c5.
class StartSearchTest : public ThreadPoolTest {
protected:
    void SetUp() override {
        ThreadPoolTest::SetUp();
        threadPool.resize_pool(3);
        history = std::make_unique<StateHistory>(1);
        pos.set_from_fen(Position::StartFen, false, &history->back());
        for (const char* text : {"e2e4", "c7c5"}) {
            const Move m = text_to_move(pos, text);
            // The new record is added before the move is made because make_move() fills it.
            // Earlier records must keep their addresses as the container grows, since the position
            // links back to them.
            history->emplace_back();
            pos.make_move(m, history->back());
        }
    }

    // Runs one search to its end and returns what it printed. The states pointer is passed by
    // reference because a "go" takes over the history it holds and leaves it empty.
    std::string go(const std::string& args, StateHistoryPtr& states) {
        ::testing::internal::CaptureStdout();
        std::istringstream is(args);
        UCI::go(is, pos, states);
        threadPool.wait_for_search_finished();
        return ::testing::internal::GetCapturedStdout();
    }

    StateHistoryPtr history;
    Position pos;
};

TEST_F(StartSearchTest, EveryThreadGetsTheRootAndTheSharedHistory) {
    // Record 1 is the state after e2e4, the one just before the root. Its address is taken now
    // because the history no longer belongs to the test after the search starts.
    const PositionState* beforeRoot = &(*history)[1];
    const std::string output        = go("depth 1 searchmoves a2a5 g1f3", history);
    EXPECT_NE(output.find("\nbestmove g1f3"), std::string::npos) << output;
    EXPECT_FALSE(history);
    // The illegal a2a5 is dropped, leaving g1f3 alone, and the filtered list must reach a helper
    // thread as well as the main one.
    EXPECT_EQ(threadPool[2]->rootMoveList.size(), 1u);

    // A second "go" without a new position searches on from the same history.
    StateHistoryPtr none;
    const std::string again = go("depth 1", none);
    const std::size_t at    = again.find("bestmove ");
    ASSERT_NE(at, std::string::npos) << again;
    // "bestmove " has nine characters, so the text from at + 9 begins with the move, and reading
    // one word leaves out whatever follows it.
    std::istringstream bestmove(again.substr(at + 9));
    std::string best;
    bestmove >> best;
    EXPECT_TRUE(MoveList<Legal>(pos).contains(text_to_move(pos, best))) << again;
    // Each thread searches its own copy of the position with its own root record, but all of those
    // records link back to the same earlier history.
    for (Thread* th : threadPool) {
        EXPECT_EQ(th->rootPosition.to_fen(), pos.to_fen());
        EXPECT_EQ(th->rootPosition.this_thread(), th);
        EXPECT_EQ(th->rootPosition.state(), &th->rootRecord);
        EXPECT_EQ(th->rootRecord.previous, beforeRoot);
        EXPECT_EQ(th->rootRecord.key, pos.key());
        EXPECT_EQ(th->rootMoveList.size(), MoveList<Legal>(pos).size());
    }
    EXPECT_TRUE(threadPool.stop.load());
}

TEST_F(StartSearchTest, SearchmovesWithoutLegalMovesLeavesNoRootMoves) {
    // White is to move with e2 already empty and the a1 rook blocked by its pawn, so neither move
    // is legal. The search must still answer, and the whole output is compared.
    EXPECT_EQ(
        go("searchmoves e2e4 a1a8", history),
        "info string searchmoves names no legal move: nothing to search\n"
        "info string classical evaluation enabled\ninfo depth 0 score cp 0\nbestmove (none)\n");
    EXPECT_EQ(threadPool[1]->rootMoveList.size(), 0u);
}

TEST_F(StartSearchTest, InfiniteSearchWaitsForStop) {
    std::istringstream is("infinite");
    ::testing::internal::CaptureStdout();
    UCI::go(is, pos, history);
    // The pause gives a search that wrongly ends by itself the time to do so. The stop flag must
    // then be set before waiting, or the wait would not return.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(threadPool.stop.load());
    threadPool.stop = true;
    threadPool.wait_for_search_finished();
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("bestmove "), std::string::npos);
}

TEST_F(ThreadPoolTest, TablebasesReloadOnNewGameAndRankTheRootMoves) {
    const std::string tables = CORVANE_SHARED_DIR "/syzygy";
    if (!std::filesystem::exists(tables + "/KQvK.rtbw")) GTEST_SKIP() << "no tables";
    ASSERT_TRUE(option("SyzygyPath").assign(tables));
    ::testing::internal::CaptureStdout();
    UCI::new_game();
    // Comparing rfind() from position 0 with 0 tests that the output starts with this text. The
    // capture began after the path was assigned, so the line has to come from the new game.
    EXPECT_EQ(::testing::internal::GetCapturedStdout().rfind("info string Found ", 0), 0u);

    threadPool.resize_pool(2);
    auto history = std::make_unique<StateHistory>(1);
    Position pos;
    pos.set_from_fen("8/8/3k4/8/8/4K3/8/7Q w - - 0 1", false, &history->back());
    std::istringstream args("depth 1");
    ::testing::internal::CaptureStdout();
    UCI::go(args, pos, history);
    threadPool.wait_for_search_finished();
    const std::string output = ::testing::internal::GetCapturedStdout();

    for (Thread* th : threadPool) {
        const RootMoveList& moves = th->rootMoveList;
        ASSERT_FALSE(moves.empty());
        EXPECT_GT(moves.front().tablebaseRank, 0);
        for (std::size_t i = 1; i < moves.size(); ++i)
            EXPECT_GE(moves[i - 1].tablebaseRank, moves[i].tablebaseRank);
    }
    // The search keeps to the best-ranked moves.
    const std::size_t at = output.find("bestmove ");
    ASSERT_NE(at, std::string::npos) << output;
    std::istringstream bestmove(output.substr(at + 9));
    std::string best;
    bestmove >> best;
    const RootMoveList& moves = threadPool[1]->rootMoveList;
    // The maximum is taken over the whole list, so this check does not lean on the order tested
    // above.
    int topRank               = moves[0].tablebaseRank;
    for (const RootMoveInfo& rm : moves) topRank = std::max(topRank, rm.tablebaseRank);
    auto played = std::find(moves.begin(), moves.end(), text_to_move(pos, best));
    ASSERT_NE(played, moves.end()) << output;
    EXPECT_EQ(played->tablebaseRank, topRank) << output;

    // The tables are global and would stay loaded for later tests, so the path is changed and a
    // new game started, the same two steps that loaded them.
    ASSERT_TRUE(option("SyzygyPath").assign("<empty>"));
    UCI::new_game();
}

TEST_F(StartSearchTest, PonderhitAndStopReachThePool) {
    for (const char* release : {"ponderhit", "stop"}) {
        std::istringstream is("ponder wtime 1000");
        // Passing an empty pointer leaves the history with the fixture, so the records behind pos
        // stay alive for both rounds.
        StateHistoryPtr none;
        ::testing::internal::CaptureStdout();
        UCI::go(is, pos, none);
        EXPECT_TRUE(threadPool.main()->ponder.load());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The search holds back its move while pondering, so the wait below returns only if this
        // command reaches the pool.
        UCI::execute(release);
        threadPool.wait_for_search_finished();
        EXPECT_NE(::testing::internal::GetCapturedStdout().find("bestmove "), std::string::npos)
            << release;
    }
}

TEST_F(StartSearchTest, PerftRunsOnTheMainThread) {
    const std::string output     = go("perft 2", history);
    const std::uint64_t expected = perft_count(pos, 2);
    EXPECT_EQ(threadPool.main()->nodes.load(), expected);
    const std::string total = "\nNodes searched: " + std::to_string(expected) + "\n\n";
    // The lengths are unsigned, so a shorter output would make the subtraction below wrap around.
    ASSERT_GE(output.size(), total.size());
    EXPECT_EQ(output.substr(output.size() - total.size()), total);
}

TEST_F(ThreadPoolTest, LoopPositionFollowsTheMainThread) {
    setoption("name Threads value 3");
    UCI::execute("position startpos moves e2e4");
    EXPECT_EQ(UCI::game_position().this_thread(), threadPool.main());
    // The single node is e2e4, played on a position that counts its moves on the new main thread.
    EXPECT_EQ(threadPool.main()->nodes.load(), 1u);
}

TEST_F(ThreadPoolTest, LoopPositionFollowsANewPoolWithoutANewPosition) {
    // The old main thread is freed by the change; its node counter must not be written.
    UCI::execute("position startpos");
    // The pool is changed once upwards and once downwards, with no "position" command in between.
    // Each new main thread starts at 0 nodes; making the move adds one and taking it back removes
    // nothing, so 1 is expected both times.
    for (const char* threads : {"name Threads value 2", "name Threads value 1"}) {
        setoption(threads);
        Position& pos = UCI::game_position();
        EXPECT_EQ(pos.this_thread(), threadPool.main());
        const Move m = text_to_move(pos, "e2e4");
        PositionState st;
        pos.make_move(m, st);
        pos.unmake_move(m);
        EXPECT_EQ(threadPool.main()->nodes.load(), 1u) << threads;
    }
}

TEST_F(StartSearchTest, CommandsThatNeedTheSearchEndedStopItFirst) {
    // Each command meets a search that would never end by itself; it must stop that
    // search (which prints its move) and then take effect.
    struct Case {
        const char* search;
        const char* command;
        bool stops;
    } cases[] = {
        {"infinite", "go depth 1", true},
        {"ponder wtime 100000 btime 100000", "ucinewgame", true},
        {"", "setoption name Clear Hash", true},
        {"depth 200", "setoption name hash value 2", true},
        {"movetime x", "setoption name Threads value 2", true},
        // Options the search does not need rebuilt, and rejected values, leave it running.
        {"infinite", "setoption name MultiPV value 2", false},
        {"infinite", "setoption name Hash value 0", false},
    };
    // Settings carry over from one row to the next, which is why the final values are checked
    // after the loop.
    for (const Case& c : cases) {
        std::istringstream is(c.search);
        StateHistoryPtr none;
        ::testing::internal::CaptureStdout();
        UCI::go(is, pos, none);
        UCI::execute(c.command);
        if (!c.stops) {
            // A search that the command had wrongly stopped would have finished within this pause.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_TRUE(threadPool.main()->is_searching()) << c.command;
        }
        // Ends whatever still runs, the original search or the one started by "go depth 1", so
        // that all moves are printed before the capture is read.
        threadPool.end_search();
        const std::string output = ::testing::internal::GetCapturedStdout();
        // A "go" answers with a move of its own.
        const std::size_t expected = std::string(c.command).rfind("go", 0) == 0 ? 2 : 1;
        // Counts the printed moves. "go depth 1" must give two, one from the stopped search and
        // one of its own; the other commands give one.
        std::size_t bestmoves      = 0;
        for (std::size_t at = output.find("bestmove "); at != std::string::npos;
             at             = output.find("bestmove ", at + 1))
            ++bestmoves;
        EXPECT_EQ(bestmoves, expected) << c.command << "\n" << output;
        EXPECT_EQ(output.find(" ignored"), std::string::npos) << output;
    }
    // The accepted value 2 must survive the later attempt to set 0.
    EXPECT_EQ(option("Hash").as_int(), 2);
    EXPECT_EQ(option("Threads").as_int(), 2);
    EXPECT_EQ(threadPool.size(), 2u);
    EXPECT_EQ(option("MultiPV").as_int(), 2);
    ASSERT_TRUE(option("MultiPV").assign("1"));
}

class VoteTest : public ThreadPoolTest {
protected:
    struct Result {
        Value score;
        int depth;
        const char* move;
    };

    // Gives each result to one thread as its only root move, score and completed depth, then
    // returns the index of the thread chosen. No search runs, so the outcome depends on these
    // numbers alone. The position serves only to turn the move text into moves.
    std::size_t vote(std::initializer_list<Result> results) {
        threadPool.resize_pool(results.size());
        PositionState st;
        Position pos;
        pos.set_from_fen(Position::StartFen, false, &st);
        std::size_t i = 0;
        for (const Result& r : results) {
            Thread* th = threadPool[i++];
            th->rootMoveList.assign(1, RootMoveInfo(text_to_move(pos, r.move)));
            th->rootMoveList[0].score = r.score;
            th->lastCompletedDepth    = r.depth;
        }
        return threadPool.pick_best_thread()->index();
    }
};

// The quoted votes fit depth times the score's lead over the lowest score plus 14: 14 * 10 = 140
// for the first thread and 24 * 9 = 216 for each of the others. The two d2d4 threads are equal,
// and the earlier one is expected. Among mates the higher score wins, so 31995 at depth 2 beats
// 31990 at depth 30, and when losing, -31980 beats -31990.
TEST_F(VoteTest, DepthWeightedScoresAndMatesDecide) {
    // Votes 140 for e2e4, then 216 and 432 for d2d4.
    EXPECT_EQ(vote({{10, 10, "e2e4"}, {20, 9, "d2d4"}, {20, 9, "d2d4"}}), 1u);
    // A shorter mate wins whatever the votes.
    EXPECT_EQ(vote({{31990, 30, "e2e4"}, {31995, 2, "d2d4"}, {31990, 30, "e2e4"}}), 1u);
    // A mate found by any thread beats a better-voted normal score.
    EXPECT_EQ(vote({{50, 20, "e2e4"}, {31980, 1, "d2d4"}}), 1u);
    // Losing: the longest resistance.
    EXPECT_EQ(vote({{-31990, 20, "e2e4"}, {-31980, 1, "d2d4"}}), 1u);
    // A single thread votes for itself.
    EXPECT_EQ(vote({{-200, 3, "g1f3"}}), 0u);
}

} // namespace
