#include "datagen/worker.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "board/network_switch.h"
#include "datagen/balanced_openings.h"
#include "datagen/record_file.h"
#include "search/thread.h"
#include "uci/options.h"
#include "uci/thread_setup.h"

namespace Corvane::Datagen {

namespace {

std::atomic<bool> stopRequested{false};

extern "C" void request_stop(int) { stopRequested = true; }

} // namespace

int run_worker(const std::vector<std::string>& openings, const WorkerSettings& settings,
               WorkerProgress& progress) {
    struct sigaction sa {};
    sa.sa_handler = request_stop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    // The search prints its info and bestmove lines; nobody reads them here.
    int devNull = ::open("/dev/null", O_WRONLY);
    if (devNull >= 0) {
        ::dup2(devNull, 1);
        ::close(devNull);
    }

    RecordFile file;
    std::string error;
    if (!file.open(settings.path, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    // The search checks that "EvalFile" names the loaded network.
    const bool useNetwork = !settings.network.empty();
    option("Use NNUE").assign(useNetwork ? "true" : "false");
    if (useNetwork) option("EvalFile").assign(settings.network);
    networkEnabled = useNetwork;
    // No contempt tilts the labels.
    option("Contempt").assign("0");
    option("Hash").assign(std::to_string(settings.hashMb));
    option("Threads").assign("1");
    start_search_threads();

    Random rng{settings.seed};
    int status = 0, barrenGames = 0;
    while (progress.records < settings.quota && !stopRequested) {
        const std::string fen = openings.empty()
                                    ? balanced_opening(settings.game, rng, stopRequested)
                                    : openings[rng.below(openings.size())];
        // Each game searches from a clean table, so a game depends on its seed alone.
        reset_search_state();
        GameRecord game = play_game(fen, settings.game, rng, stopRequested);
        if (!game.complete) break;
        if (!file.append(game.records)) {
            std::fprintf(stderr, "%s: write failed\n", settings.path.c_str());
            status = 1;
            break;
        }
        progress.records += std::int64_t(game.records.size());
        ++progress.games;
        // Settings under which no game yields a record would run forever for nothing.
        barrenGames = game.records.empty() ? barrenGames + 1 : 0;
        if (barrenGames >= MaxBarrenGames) {
            std::fprintf(stderr,
                         "%s: %d games in a row gave no records; see --skip-plies, "
                         "--max-plies, --resign-plies and --draw-plies\n",
                         settings.path.c_str(), barrenGames);
            status = 1;
            break;
        }
    }
    stop_search_threads();
    return status;
}

} // namespace Corvane::Datagen
