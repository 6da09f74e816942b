/*
 * Runs the search threads. Each Thread owns a native thread that sleeps in wait_loop until its
 * searching flag is set; one mutex and one condition per thread serve both the wake-up and the
 * report of being idle. The pool builds the main thread first and the helpers after it.
 * start_search hands every thread its own copy of the root, then wakes only the main thread, whose
 * search wakes the helpers and waits for them. pick_best_thread then weighs the threads' results
 * against each other.
 */
#include "search/thread.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <new>
#include <system_error>

#include "board/movegen.h"
#include "nnue/network_setup.h"
#include "platform/process_exit.h"
#include "platform/processor_groups.h"
#include "platform/sync_output.h"
#include "search/search.h"
#include "search/search_options.h"
#include "search/transposition.h"
#include "syzygy/tablebase.h"

namespace Corvane {

ThreadPool threadPool;

namespace {

constexpr std::size_t SearchStackSize = 8 * 1024 * 1024;

// The alpha-beta search's reductions depend on the thread count.
void rebuild_search_tables(std::size_t threadCount) { init_reductions(threadCount); }

// Each thread has its own copy, set in thread_entry, so on_search_thread answers false on a thread
// the pool did not start.
thread_local bool searchThread = false;

void* thread_entry(void* self) {
    searchThread = true;
    static_cast<Thread*>(self)->wait_loop();
    return nullptr;
}

} // namespace

// The new thread gets this while a derived object is still being built; wait_loop calls search
// only after a wake, which comes after construction.
Thread::Thread(std::size_t index) : idx(index) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, SearchStackSize);
    const int failed = pthread_create(&nativeThread, &attr, thread_entry, this);
    pthread_attr_destroy(&attr);
    // Without its thread the object would never report idle; waiting would hang. The
    // pool catches this and keeps the size it had.
    if (failed) throw std::system_error(failed, std::generic_category(), "search thread");
    wait_until_idle();
}

// The thread must be idle here: a search still running would clear searching again on its return,
// sleep without seeing exit, and leave the join hanging.
Thread::~Thread() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        exit = true;
    }
    wake_for_search();
    pthread_join(nativeThread, nullptr);
}

void Thread::wait_loop() {
    bind_thread(idx);
    while (true) {
        std::unique_lock<std::mutex> lock(mutex);
        searching = false;
        condition.notify_one();
        condition.wait(lock, [this] { return searching; });
        if (exit) return;
        // The search runs without the mutex, so is_searching can answer meanwhile.
        lock.unlock();
        search();
    }
}

// Because the flag changes under the mutex, a wake that comes before the thread sleeps is not
// lost: the wait's predicate already finds it true.
void Thread::wake_for_search() {
    std::lock_guard<std::mutex> lock(mutex);
    searching = true;
    condition.notify_one();
}

void Thread::wait_until_idle() {
    std::unique_lock<std::mutex> lock(mutex);
    condition.wait(lock, [this] { return !searching; });
}

bool Thread::on_search_thread() { return searchThread; }

bool Thread::is_searching() {
    std::lock_guard<std::mutex> lock(mutex);
    return searching;
}

void Thread::clear() {
    for (auto& row : replyMoves.moves) std::fill(std::begin(row), std::end(row), NoMove);
    fill_cells(fromToHistory.cells, 0);
    fill_cells(earlyPlyHistory.cells, 0);
    fill_cells(captureStats.cells, 0);
    for (auto& byCapture : followUpHistory)
        for (FollowUpHistory& fu : byCapture) {
            for (auto& row : fu.tables)
                for (PieceSquareHistory& psh : row) fill_cells(psh.cells, 0);
            // Plies before the root and after a null move point here; the
            // negative cells make "history below zero" tests succeed there.
            fill_cells(fu.tables[NoPiece][SqA1].cells, -1);
        }
}

// Waiting for the main thread is enough, since its search returns only with the helpers idle.
void ThreadPool::wait_for_search_finished() const {
    if (!threads.empty()) main()->wait_until_idle();
}

void ThreadPool::end_search() {
    if (threads.empty()) return;
    stop = true;
    wait_for_search_finished();
}

// Expects an empty pool and n of at least 1. On failure the threads already started are joined and
// the pool is empty again.
bool ThreadPool::create_threads(std::size_t n) {
    try {
        threads.reserve(n); // so that no push_back throws with a thread running
        threads.push_back(new MainThread());
        while (threads.size() < n) threads.push_back(new Thread(threads.size()));
        return true;
    } catch (const std::bad_alloc&) {
    } catch (const std::system_error&) {
    }
    destroy_threads();
    return false;
}

void ThreadPool::destroy_threads() {
    while (!threads.empty()) {
        delete threads.back();
        threads.pop_back();
    }
}

bool ThreadPool::resize_pool(std::size_t n) {
    const std::size_t previous = threads.size();
    if (!threads.empty()) {
        wait_for_search_finished();
        destroy_threads();
    }
    if (n == 0) return true;

    // Short of memory or threads: back to the size that worked, or to one thread.
    const bool created = create_threads(n);
    // With 4 threads before and a failed request for 64, this tries 4, then 1. The result is still
    // false, though the pool is usable.
    if (!created && !(previous > 1 && create_threads(previous)) && !create_threads(1)) {
        sync_println("info string Not enough memory for a search thread; exiting");
        exit_process(1);
    }
    clear();
    rebuild_search_tables(threads.size());
    return created;
}

void ThreadPool::clear() {
    for (Thread* th : threads) th->clear();
    if (threads.empty()) return;
    main()->clockCountdown    = 0;
    main()->lastScore         = InfiniteValue;
    main()->lastTimeReduction = 1.0;
}

void ThreadPool::clear_search_state() {
    wait_for_search_finished();
    timeManager.nodeBudget = 0;
    transpositionTable.clear();
    clear();
}

void ThreadPool::wake_for_search() {
    for (Thread* th : threads)
        if (th != threads.front()) th->wake_for_search();
}

// Skips the main thread because that is the caller: waiting for its own flag to clear would never
// end.
void ThreadPool::wait_until_idle() {
    for (Thread* th : threads)
        if (th != threads.front()) th->wait_until_idle();
}

// The counters may still be rising during a search, so the sum is a snapshot.
std::uint64_t ThreadPool::total_nodes() const {
    std::uint64_t sum = 0;
    for (const Thread* th : threads) sum += th->nodes.load(std::memory_order_relaxed);
    return sum;
}

std::uint64_t ThreadPool::total_tb_hits() const {
    std::uint64_t sum = 0;
    for (const Thread* th : threads) sum += th->tbHitCount.load(std::memory_order_relaxed);
    return sum;
}

void ThreadPool::start_search(Position& pos, StateHistoryPtr& states, const SearchLimits& limits,
                              const SearchOptions& options, bool ponderMode) {
    // This does not set stop, so an infinite search must be ended first. Clearing stop before the
    // wait could let the old search run on.
    wait_for_search_finished();

    stop                       = false;
    main()->stopAfterPonderhit = false;
    deepenFlag                 = true;
    main()->ponder             = ponderMode;

    searchLimits  = limits;
    searchOptions = options;
    // Before the threads run: a network that cannot be used ends the program here.
    if (!limits.perft) Eval::NNUE::check_network();

    // May end up empty, on mate or stalemate for instance; the main thread's search then adds
    // NoMove.
    RootMoveList rootMoves;
    for (const ScoredMove& m : MoveList<Legal>(pos))
        if (limits.searchMoves.empty() ||
            std::count(limits.searchMoves.begin(), limits.searchMoves.end(), m.move))
            rootMoves.emplace_back(m.move);
    if (!rootMoves.empty()) Syzygy::setup_root_moves(pos, rootMoves, options.tablebases);

    // A "go" without a new "position" searches on from the previous history.
    if (states) stateHistory = std::move(states);

    const std::string fen = pos.to_fen();
    for (Thread* th : threads) {
        th->bestMoveChangeCount = 0;
        th->nullVerifyPly       = 0;
        th->tbHitCount          = 0;
        th->nodes               = 0;
        th->iterationDepth = th->lastCompletedDepth = 0;
        th->rootMoveList                            = rootMoves;
        // Each thread gets its own position, record and node counter, so they can make moves
        // independently. The record is overwritten only after this call, which is given the same
        // record.
        th->rootPosition.set_from_fen(fen, pos.is_chess960(), &th->rootRecord, th, &th->nodes);
        // The shared history brings what a FEN cannot carry, such as the link
        // to earlier positions that repetition detection walks.
        if (stateHistory && !stateHistory->empty()) th->rootRecord = stateHistory->back();
    }

    main()->wake_for_search();
}

// Every thread needs at least one root move. The 14 gives even the lowest score some weight: with
// A at score 30, depth 10 and two threads on B at 20, depth 12, A gets 24 * 10 = 240 and B 2 * 14
// * 12 = 336, so B wins.
Thread* ThreadPool::pick_best_thread() const {
    Thread* best   = threads.front();
    Value minScore = NoneValue;
    for (const Thread* th : threads) minScore = std::min(minScore, th->rootMoveList[0].score);

    std::map<Move, std::int64_t> votes;
    auto score = [](const Thread* th) { return th->rootMoveList[0].score; };
    auto move  = [](const Thread* th) { return th->rootMoveList[0].pv[0]; };

    for (Thread* th : threads) {
        votes[move(th)] += (score(th) - minScore + 14) * th->lastCompletedDepth;

        // Once the best score is decisive either way, votes no longer count. Before that, a score
        // at the win threshold takes over regardless of votes, and one at the loss threshold
        // cannot.
        if (std::abs(score(best)) >= TablebaseWinThreshold) {
            // Shortest win, longest resistance.
            if (score(th) > score(best)) best = th;
        } else if (score(th) >= TablebaseWinThreshold ||
                   (score(th) > -TablebaseWinThreshold && votes[move(th)] > votes[move(best)]))
            best = th;
    }
    return best;
}

} // namespace Corvane
