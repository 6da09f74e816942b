// corvane_datagen: labels positions with the engine's own search for the trainer.
//   corvane_datagen --out <folder> --positions N [--openings <epd>] [options]
//       plays games on all cores it may run on, one worker process per core, into
//       <folder>/part-<k>.bin, from the file's openings or, without one, from balanced
//       openings it makes itself; started again with the same folder it continues up to N
//       positions in all
//   corvane_datagen merge <out> <file>... [--keep-duplicates] [--exclude <file>]
//       one training file from several, each position once, none of the excluded file's
// Options: --workers N --nodes N --depth N --jitter X --hash MB --seed N --random-plies N
//          --random-moves X --skip-plies N --resign CP --resign-plies N --max-plies N
//          --draw-ply N --draw-score CP --draw-plies N
//          --shard I/N --network <file>
// --network labels with the search of the engine's default configuration and that network
// (its built-in name means the built-in one); without it the labels are the classical search's.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "board/position.h"
#include "datagen/merge.h"
#include "datagen/openings.h"
#include "datagen/record_file.h"
#include "datagen/shard.h"
#include "datagen/worker.h"
#include "eval/endgame.h"
#include "eval/evaluate.h"
#include "eval/kpk_bitbase.h"
#include "nnue/network.h"
#include "nnue/network_score.h"
#include "nnue/network_setup.h"
#include "syzygy/tablebase.h"
#include "trainer/training_data.h"
#include "uci/file_options.h"
#include "uci/options.h"

using namespace Corvane;
using namespace Corvane::Datagen;

namespace {

namespace fs = std::filesystem;

int usage() {
    std::fprintf(stderr,
                 "usage: corvane_datagen --out <folder> --positions N [--openings <epd>]\n"
                 "         [--workers N] [--nodes N] [--depth N] [--jitter X] [--hash MB]\n"
                 "         [--seed N] [--random-plies N] [--random-moves X]\n"
                 "         [--skip-plies N] [--resign CP] [--resign-plies N] [--max-plies N]\n"
                 "         [--draw-ply N] [--draw-score CP] [--draw-plies N]\n"
                 "         [--shard I/N] [--network <file>]\n"
                 "       corvane_datagen merge <out> <file>... [--keep-duplicates] "
                 "[--exclude <file>]\n");
    return 2;
}

volatile sig_atomic_t signalCount = 0, stopSignal = 0;

extern "C" void on_signal(int signal) {
    signalCount = signalCount + 1;
    stopSignal  = signal;
}

std::string part_path(const std::string& folder, int k) {
    return folder + "/part-" + std::to_string(k) + ".bin";
}

// The part files already in the folder, with or without a worker this time.
std::vector<std::string> existing_parts(const std::string& folder) {
    std::vector<std::string> paths;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(dir)) {
            std::string name = e->d_name;
            if (name.rfind("part-", 0) == 0 && name.size() > 9 &&
                name.compare(name.size() - 4, 4, ".bin") == 0)
                paths.push_back(folder + "/" + name);
        }
        ::closedir(dir);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
    Random r{a * 0x9E3779B97F4A7C15ull ^ b};
    return r.next();
}

std::string clock_text(double seconds) {
    if (!(seconds >= 0) || seconds > 1e7) return "--:--:--";
    long s = long(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    return text;
}

// The processors this process may run on (taskset, cgroups), not all of the machine's.
int usable_processors() {
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

int merge(int argc, char* argv[]) {
    if (argc < 4) return usage();
    return merge_command(std::vector<std::string>(argv + 2, argv + argc));
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc >= 2 && std::string(argv[1]) == "merge") return merge(argc, argv);

    std::string openingsPath, folder;
    std::int64_t target = 0;
    int workers         = usable_processors();
    std::uint64_t seed  = 1;
    WorkerSettings base;
    GameSettings& g = base.game;
    bool nodesGiven = false;
    std::string networkPath;
    Shard shard;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc) return usage();
        const char* v = argv[++i];
        // The whole text must be the number: "2k" is a typing error, not 2.
        bool bad    = false;
        auto number = [&]() {
            char* end   = nullptr;
            errno       = 0;
            long long n = std::strtoll(v, &end, 10);
            bad         = bad || end == v || *end || errno;
            return n;
        };
        if (a == "--openings")
            openingsPath = v;
        else if (a == "--out")
            folder = v;
        else if (a == "--positions")
            target = number();
        else if (a == "--workers")
            workers = int(number());
        else if (a == "--nodes")
            g.nodes = number(), nodesGiven = true;
        else if (a == "--depth")
            g.depth = int(number());
        else if (a == "--jitter") {
            char* end = nullptr;
            g.jitter  = std::strtod(v, &end);
            bad       = end == v || *end;
        } else if (a == "--hash")
            base.hashMb = int(number());
        else if (a == "--seed")
            seed = std::uint64_t(number());
        else if (a == "--random-plies")
            g.randomPlies = int(number());
        else if (a == "--random-moves") {
            char* end     = nullptr;
            g.randomMoves = std::strtod(v, &end);
            bad           = end == v || *end;
        } else if (a == "--skip-plies")
            g.skipPlies = int(number());
        else if (a == "--resign")
            g.resignScore = int(number());
        else if (a == "--resign-plies")
            g.resignPlies = int(number());
        else if (a == "--draw-ply")
            g.drawPly = int(number());
        else if (a == "--draw-score")
            g.drawScore = int(number());
        else if (a == "--draw-plies")
            g.drawPlies = int(number());
        else if (a == "--max-plies")
            g.maxPlies = int(number());
        else if (a == "--network")
            networkPath = v;
        else if (a == "--shard") {
            if (!parse_shard(v, shard)) return usage();
        } else {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return usage();
        }
        if (bad) {
            std::fprintf(stderr, "%s needs a number, not '%s'\n", a.c_str(), v);
            return usage();
        }
    }
    // A depth limit alone replaces the default node limit.
    if (g.depth && !nodesGiven) g.nodes = 0;
    if (folder.empty() || target <= 0 || workers < 1 || workers > 1024 || g.nodes < 0 ||
        g.depth < 0 || (!g.nodes && !g.depth) || !(g.jitter >= 0 && g.jitter < 1) ||
        !(g.randomMoves >= 0 && g.randomMoves < 1) || base.hashMb < 1 || g.randomPlies < 0 ||
        g.skipPlies < 0 || g.maxPlies < 1 || g.resignScore < 1 || g.drawPly < 0 ||
        g.drawScore < 0 || g.drawPlies < 0)
        return usage();
    // A shard plays its share of the run's positions with a seed of its own.
    target = shard_positions(target, shard);
    seed   = shard_seed(seed, shard);

    // Everything single-threaded happens before the fork; the children inherit the tables.
    init_options();
    attach_tablebase_options();
    init_board_tables();
    Eval::init_kpk_bitbase();
    Eval::init_endgames();
    if (!networkPath.empty()) {
        // Loaded once here: every worker inherits it across the fork.
        Eval::set_network_score_function(
            static_cast<Eval::NetworkScoreFunction>(&Eval::NNUE::network_score));
        Eval::NNUE::init(true, networkPath, {Eval::NNUE::embedded_network(), ""});
        if (Eval::NNUE::loadedNetworkName != networkPath) {
            std::fprintf(stderr, "%s is not a network file of this architecture\n",
                         networkPath.c_str());
            return 1;
        }
        base.network = networkPath;
    }

    std::vector<std::string> openings;
    int rejected = 0;
    std::string error;
    if (!openingsPath.empty() && !read_openings(openingsPath, openings, rejected, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (rejected)
        std::fprintf(stderr, "skipped %d unusable lines of %s\n", rejected, openingsPath.c_str());
    std::error_code made;
    fs::create_directories(folder, made);
    if (made || !fs::is_directory(folder)) {
        std::fprintf(
            stderr, "cannot create %s: %s\n", folder.c_str(),
            (made ? made : std::make_error_code(std::errc::not_a_directory)).message().c_str());
        return 1;
    }
    // Two runs on one folder would write over each other's records. The workers inherit
    // the lock, so it lasts as long as any of them writes.
    const std::string lockPath = folder + "/datagen.lock";
    const int lock             = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0) {
        std::fprintf(stderr, "cannot create %s: %s\n", lockPath.c_str(), std::strerror(errno));
        return 1;
    }
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            std::fprintf(stderr,
                         "another corvane_datagen is writing into %s; not starting a second one "
                         "there\n",
                         folder.c_str());
            return 1;
        }
        // Some shared file systems lock nothing; the run goes on without.
        std::fprintf(stderr, "cannot lock %s (%s): start no other run on this folder\n",
                     lockPath.c_str(), std::strerror(errno));
    }

    std::int64_t existing = 0;
    for (const std::string& path : existing_parts(folder)) {
        std::int64_t n = count_records(path);
        if (n < 0) {
            std::fprintf(stderr, "%s is not a training file; not touching it\n", path.c_str());
            return 1;
        }
        existing += n;
    }
    const std::int64_t remaining = target - existing;
    std::fprintf(stderr, "%lld positions already in %s, %lld to go, %d workers, %s, %s\n",
                 (long long)existing, folder.c_str(),
                 (long long)std::max<std::int64_t>(0, remaining), workers,
                 g.depth ? ("depth " + std::to_string(g.depth)).c_str()
                         : ("nodes " + std::to_string(g.nodes)).c_str(),
                 !base.network.empty() ? ("network " + base.network).c_str()
                                       : "classical evaluation");
    if (remaining <= 0) return 0;
    workers = int(std::min<std::int64_t>(workers, remaining));

    void* shared = ::mmap(nullptr, sizeof(WorkerProgress) * std::size_t(workers),
                          PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        std::fprintf(stderr, "cannot map the progress counters\n");
        return 1;
    }
    auto* progress = static_cast<WorkerProgress*>(shared);
    for (int k = 0; k < workers; ++k) new (&progress[k]) WorkerProgress();

    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    std::vector<pid_t> children;
    bool forkFailed = false;
    for (int k = 0; k < workers; ++k) {
        WorkerSettings ws = base;
        ws.path           = part_path(folder, k);
        ws.quota          = remaining / workers + (k < remaining % workers);
        // The records already in the file enter the seed: a resumed run plays new games.
        ws.seed = mix(mix(seed, std::uint64_t(k)),
                      std::uint64_t(std::max<std::int64_t>(0, count_records(ws.path))));
        std::fflush(stderr);
        const pid_t parent = ::getpid();
        pid_t pid          = ::fork();
        if (pid == 0) {
            // Workers must not outlive a parent killed outright.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) ::_exit(1);
            ::_exit(run_worker(openings, ws, progress[k]));
        }
        if (pid < 0) {
            std::fprintf(stderr, "fork failed: %s\n", std::strerror(errno));
            forkFailed  = true;
            signalCount = 1;
            break;
        }
        children.push_back(pid);
    }

    const bool tty   = ::isatty(2);
    const auto start = std::chrono::steady_clock::now();
    auto lastLine    = start;
    int forwarded = 0, failed = 0;
    std::size_t running = children.size();
    auto totals         = [&](std::int64_t& records, std::int64_t& games) {
        records = games = 0;
        for (int k = 0; k < workers; ++k) {
            records += progress[k].records;
            games += progress[k].games;
        }
    };
    auto report = [&](bool final) {
        std::int64_t records, games;
        totals(records, games);
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        double rate = seconds > 0 ? double(records) / seconds : 0;
        double eta  = rate > 0 ? double(std::max<std::int64_t>(0, remaining - records)) / rate : -1;
        std::fprintf(stderr, "%spositions %lld/%lld  %.0f/s  games %lld  elapsed %s  eta %s%s",
                     tty && !final ? "\r" : "", (long long)(existing + records), (long long)target,
                     rate, (long long)games, clock_text(seconds).c_str(), clock_text(eta).c_str(),
                     tty && !final ? "" : "\n");
        std::fflush(stderr);
    };
    while (running) {
        int status = 0;
        pid_t pid  = ::waitpid(-1, &status, WNOHANG);
        if (pid > 0) {
            --running;
            // Its number may belong to another process soon; signal it no more.
            children.erase(std::remove(children.begin(), children.end(), pid), children.end());
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                // A worker ended by our own forwarded signal is no failure.
                if (!(WIFSIGNALED(status) && forwarded > 1)) ++failed;
            }
            continue;
        }
        // Stop: the workers drop the game they are playing; a second request kills them.
        if (signalCount > forwarded) {
            forwarded = signalCount;
            for (pid_t c : children) ::kill(c, forwarded > 1 ? SIGKILL : SIGTERM);
        }
        auto t = std::chrono::steady_clock::now();
        if (t - lastLine >= std::chrono::seconds(tty ? 1 : 30)) {
            lastLine = t;
            report(false);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (tty) std::fprintf(stderr, "\n");
    report(true);
    if (failed) std::fprintf(stderr, "%d worker(s) failed\n", failed);
    std::int64_t records, games;
    totals(records, games);
    // A run stopped short must not pass for a finished one.
    if (stopSignal && existing + records < target) {
        std::fprintf(stderr,
                     "stopped by %s with %lld of %lld positions in %s (%lld of them from this "
                     "run); the same command goes on from there\n",
                     stopSignal == SIGINT ? "SIGINT" : "SIGTERM", (long long)(existing + records),
                     (long long)target, folder.c_str(), (long long)records);
        return failed ? 1 : 128 + stopSignal;
    }
    return failed || forkFailed ? 1 : 0;
}
