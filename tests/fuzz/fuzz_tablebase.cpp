// The tablebase header parser and decoder on damaged copies of real tables. Input: a byte
// choosing the table, a byte seeding the probed positions, then damage operations
// (file_damage.h) over the file. The damaged file sits in a folder beside links to every
// other shared table, so probes that follow captures into other tables work as usual.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "board/position.h"
#include "file_damage.h"
#include "syzygy/tablebase.h"
#include "uci/startup.h"

using namespace Corvane;
namespace fs = std::filesystem;

namespace {

// Pawnless, with pawns, pawns on both sides, repeated pieces; WDL and DTZ of each.
const char* const Tables[] = {"KQvK.rtbw",  "KQvK.rtbz",  "KRvK.rtbz",  "KPvK.rtbw",  "KPvK.rtbz",
                              "KBvKN.rtbw", "KBvKN.rtbz", "KRvKP.rtbw", "KRvKP.rtbz", "KPvKP.rtbw",
                              "KPvKP.rtbz", "KNNvK.rtbw", "KRvKR.rtbz", "KBvKB.rtbw"};
constexpr int TableCount   = int(std::size(Tables));
constexpr int Probes       = 12;

std::string shared = CORVANE_SHARED_DIR "/syzygy";
fs::path folder;
std::vector<std::string> originals;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Positions with the table's material, White holding the first-named side.
std::string random_fen(const std::string& code, std::mt19937& rng) {
    char board[64];
    std::fill(std::begin(board), std::end(board), ' ');
    bool white = true;
    for (char c : code) {
        if (c == 'v') {
            white = false;
            continue;
        }
        for (;;) {
            int s         = int(rng() % 64);
            bool pawnRank = s < 8 || s >= 56;
            if (board[s] != ' ' || (c == 'P' && pawnRank)) continue;
            board[s] = white ? c : char(c - 'A' + 'a');
            break;
        }
    }
    std::string fen;
    for (int r = 7; r >= 0; --r) {
        int empty = 0;
        for (int f = 0; f < 8; ++f) {
            char c = board[r * 8 + f];
            if (c == ' ') {
                ++empty;
                continue;
            }
            if (empty) fen += char('0' + empty);
            empty = 0;
            fen += c;
        }
        if (empty) fen += char('0' + empty);
        if (r) fen += '/';
    }
    return fen + (rng() % 2 ? " w" : " b") + " - - 0 1";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char*** argv) {
    if (!std::freopen("/dev/null", "w", stdout)) return 1;
    char* args[] = {(*argv)[0], nullptr};
    start_up(1, args);
    // One damage report per input would drown libFuzzer's own output.
    std::cerr.setstate(std::ios::badbit);
    folder = fs::temp_directory_path() / ("corvane-fuzz-tb-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    // A missing folder means no tables (every input skipped, as said below), not a crash.
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator(shared, missing))
        fs::create_symlink(entry.path(), folder / entry.path().filename());
    for (const char* name : Tables) originals.push_back(read_file(shared + "/" + name));
    if (originals[0].empty())
        std::fprintf(stderr, "no tablebase files in %s: every input is skipped\n", shared.c_str());
    std::atexit([] { fs::remove_all(folder); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CorvaneFuzz::InputReader in(data, size);
    const int table        = in.byte() % TableCount;
    const unsigned seed    = in.byte();
    const std::string name = Tables[table];
    std::string file       = originals[table];
    if (file.empty()) return 0;
    CorvaneFuzz::damage(file, {{0, std::min<std::size_t>(file.size(), 1024)}, {0, file.size()}},
                        in);
    // Files of other sizes are refused before parsing; damage inside is the point here.
    if (file.size() % 64 != 16) file.resize(file.size() < 80 ? 80 : file.size() / 64 * 64 + 16);

    Syzygy::init("");
    const fs::path target = folder / name;
    fs::remove(target);
    std::ofstream(target, std::ios::binary).write(file.data(), std::streamsize(file.size()));
    Syzygy::init(folder.string());

    std::mt19937 rng(seed);
    const std::string code = name.substr(0, name.find('.'));
    for (int i = 0; i < Probes; ++i) {
        const std::string fen = random_fen(code, rng);
        if (!fen_problem(fen).empty()) continue;
        Position pos;
        PositionState st;
        pos.set_from_fen(fen, false, &st);
        Syzygy::ProbeState state;
        Syzygy::WdlScore wdl = Syzygy::wdl_score(pos, state);
        if (state != Syzygy::ProbeFailed && (wdl < Syzygy::Loss || wdl > Syzygy::Win)) {
            std::fprintf(stderr, "WDL %d out of range in %s\n", wdl, fen.c_str());
            std::abort();
        }
        Syzygy::dtz_score(pos, state);
        if (!pos.is_consistent()) {
            std::fprintf(stderr, "probing left the position changed: %s\n", fen.c_str());
            std::abort();
        }
    }
    // The restored original for the next input comes with the next write.
    fs::remove(target);
    fs::create_symlink(shared + "/" + name, target);
    Syzygy::init("");
    return 0;
}
