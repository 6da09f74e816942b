// The search threads and the pool that owns them.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "board/position.h"
#include "board/root_move.h"
#include "board/types.h"
#include "eval/thread_data.h"
#include "search/history.h"
#include "search/search_options.h"
#include "search/time_manager.h"

namespace Corvane {

// One search thread. It sleeps between searches and runs search() once per wake-up.
class alignas(64) Thread {
public:
    explicit Thread(std::size_t index);
    Thread(const Thread&)            = delete;
    Thread& operator=(const Thread&) = delete;
    virtual ~Thread();

    // Iterative deepening over rootPosition.
    virtual void search();

    void wait_loop();
    void wake_for_search();
    void wait_until_idle();
    // Back to the initial move-ordering statistics.
    void clear();

    std::size_t index() const { return idx; }
    bool is_searching();
    // Whether the caller runs on one of the search threads.
    static bool on_search_thread();

private:
    std::mutex mutex;
    std::condition_variable condition;
    std::size_t idx;
    bool exit      = false;
    bool searching = true;
    pthread_t nativeThread;

public:
    std::size_t currentLine    = 0;
    std::size_t lineGroupEnd   = 0;
    std::uint64_t tableHitRate = 0;
    int maxPlyReached          = 0;
    int nullVerifyPly          = 0;
    Color nullVerifySide       = White;
    std::atomic<std::uint64_t> nodes{0};
    std::atomic<std::uint64_t> tbHitCount{0};
    std::atomic<std::uint64_t> bestMoveChangeCount{0};
    Position rootPosition;
    PositionState rootRecord;
    RootMoveList rootMoveList;
    int iterationDepth     = 0;
    int lastCompletedDepth = 0;
    ReplyMoveTable replyMoves;
    FromToHistory fromToHistory;
    EarlyPlyHistory earlyPlyHistory;
    CaptureHistory captureStats;
    // [in check][capture or promotion] of the node where the earlier move was made.
    FollowUpHistory followUpHistory[2][2];
    Score contempt = ZeroScore;
    // The evaluation's caches, and the contempt it applies.
    Eval::ThreadData evalData;
    int failHighCount = 0;
};

// Thread 0: also watches the clock, prints and decides the move played.
class MainThread : public Thread {
public:
    MainThread() : Thread(0) {}
    void search() override;
    // Stops the search when its time or node limit is reached.
    void poll_clock();

    double lastTimeReduction = 1.0;
    Value lastScore          = InfiniteValue;
    Value recentScores[4]    = {};
    int clockCountdown       = 0;
    bool stopAfterPonderhit  = false;
    std::atomic<bool> ponder{false};
};

class ThreadPool {
public:
    ThreadPool()                             = default;
    ThreadPool(const ThreadPool&)            = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    MainThread* main() const { return static_cast<MainThread*>(threads.front()); }
    std::size_t size() const { return threads.size(); }
    bool empty() const { return threads.empty(); }
    Thread* operator[](std::size_t i) const { return threads[i]; }
    auto begin() const { return threads.begin(); }
    auto end() const { return threads.end(); }

    // Replaces all threads by n fresh ones (none for 0), waiting for a running search.
    // When n cannot be had (memory, address space or the system's thread limit), the pool
    // gets its previous size back, at least one thread, and the result is false. The
    // transposition table keeps its size: its owner resizes it after this.
    bool resize_pool(std::size_t n);
    void clear();
    // What "ucinewgame" and "Clear Hash" reset of the search.
    void clear_search_state();
    // Secondary threads only; the main thread drives them.
    void wake_for_search();
    void wait_until_idle();
    // Waits for the main thread, which returns only after the others.
    void wait_for_search_finished() const;
    // Ends a running search as "stop" does and waits until it has printed its move.
    // Commands that rebuild what a search reads call it first: a search without a
    // limit (or in ponder or infinite mode) could otherwise block the loop for good.
    void end_search();

    std::uint64_t total_nodes() const;
    std::uint64_t total_tb_hits() const;

    // states may be null to keep the history of the previous search. The running search
    // reads its settings from a copy of options.
    void start_search(Position& pos, StateHistoryPtr& states, const SearchLimits& limits,
                      const SearchOptions& options, bool ponderMode);
    // The thread whose result is played: the vote weighs scores by depth.
    Thread* pick_best_thread() const;

    std::atomic<bool> stop{false};
    std::atomic<bool> deepenFlag{false};

private:
    // All n or none.
    bool create_threads(std::size_t n);
    void destroy_threads();

    std::vector<Thread*> threads;
    StateHistoryPtr stateHistory;
};

extern ThreadPool threadPool;

} // namespace Corvane
