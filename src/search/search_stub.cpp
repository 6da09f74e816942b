// Minimal stand-in for the iterative deepening, only enough to run the
// thread lifecycle: it plays the first root move. To be replaced by the search.
#include <chrono>
#include <string>
#include <thread>

#include "board/perft.h"
#include "platform/sync_output.h"
#include "search/thread.h"
#include "uci/notation.h"

namespace Corvane {

void Thread::search() {}

void MainThread::search() {
    if (searchLimits.perft) {
        nodes = perft(rootPosition, searchLimits.perft);
        sync_println("\nNodes searched: " + std::to_string(nodes) + "\n");
        return;
    }
    threadPool.wake_for_search();
    Thread::search();
    // Analysis and pondering must not print a move before "stop" or "ponderhit".
    while (!threadPool.stop && (ponder || searchLimits.infinite))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    threadPool.stop = true;
    threadPool.wait_until_idle();

    if (rootMoveList.empty()) rootMoveList.emplace_back(NoMove);
    lastScore = rootMoveList[0].score;
    sync_println("bestmove " + move_to_text(rootMoveList[0].pv[0], rootPosition.is_chess960()));
}

} // namespace Corvane
