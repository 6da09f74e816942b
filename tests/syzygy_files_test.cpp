/*
 * Checks how the tablebase registry finds files and how probes behave when files are missing, cut,
 * damaged or not regular files. Tests that need real tables copy them into temporary directories,
 * alter the copies, rebuild the registry with quiet_init and then probe positions of the matching
 * material. Registration and reading are separate steps: a bad file can be counted at first and
 * fail only when a probe opens it. The registry is global, so a changed directory takes effect
 * only after another quiet_init, and captured output shows how often a fault is reported.
 */
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "syzygy/table.h"
#include "syzygy_test_support.h"
#include "uci/file_options.h"
#include "uci/options.h"

using namespace Corvane;
using namespace Corvane::SyzygyTest;

namespace {

// Skipping in SetUp keeps the test body from running, so the tests may copy shared files without
// checking for them.
class SyzygyFiles : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_shared_tables()) GTEST_SKIP() << "no tablebase files in " << shared_tables();
    }
};

// Returns only the state of the probe and drops the score, for tests that ask whether a table
// could be read.
Syzygy::ProbeState wdl_state(const std::string& fen) {
    Board board(fen);
    Syzygy::ProbeState state;
    Syzygy::wdl_score(board.pos, state);
    return state;
}

TEST_F(SyzygyFiles, SharedDirectoryRegistersEverySignature) {
    EXPECT_EQ(quiet_init(shared_tables()), "info string Found 49 tablebases\n");
    EXPECT_EQ(Syzygy::table_count(), 49);
    EXPECT_EQ(Syzygy::max_table_pieces(), 5);

    for (const char* none : {"<empty>", ""}) {
        // The full registry is loaded before each empty value, so a count of 0 proves that the old
        // tables were dropped and not merely that none were added.
        quiet_init(shared_tables());
        EXPECT_EQ(quiet_init(none), "") << none;
        EXPECT_EQ(Syzygy::table_count(), 0) << none;
        EXPECT_EQ(Syzygy::max_table_pieces(), 0) << none;
    }
}

TEST_F(SyzygyFiles, SettingThePathOptionRebuildsTheRegistry) {
    init_options();
    attach_tablebase_options();
    init_board_tables();
    // The cases run in order on the same registry: filled, emptied, then filled from a doubled
    // path. The same directory given twice still counts each table once, so the total stays 49.
    struct Case {
        std::string value, output;
        int tables;
    } cases[] = {
        {shared_tables(), "info string Found 49 tablebases\n", 49},
        {"<empty>", "", 0},
        {shared_tables() + ":" + shared_tables(), "info string Found 49 tablebases\n", 49}};
    for (const Case& c : cases) {
        // Assigning the option triggers the rebuild, whose line goes to standard output, so the
        // capture has to start before it.
        testing::internal::CaptureStdout();
        ASSERT_TRUE(option("SyzygyPath").assign(c.value));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output) << c.value;
        EXPECT_EQ(Syzygy::table_count(), c.tables) << c.value;
    }
}

TEST_F(SyzygyFiles, PathListsTakeEitherSeparatorAndTheFirstDirectoryWins) {
    TempDir first("first"), second("second");
    first.copy_in("KQvK.rtbw");
    second.copy_in("KQvK.rtbw");
    second.copy_in("KRvK.rtbw");
    for (const char* separator : {":", ";"}) {
        std::string paths = first.path.string() + separator + second.path.string();
        // KQvK lies in both directories but counts once; with KRvK that makes 2.
        EXPECT_EQ(quiet_init(paths), "info string Found 2 tablebases\n") << separator;
        EXPECT_EQ(Syzygy::max_table_pieces(), 3);
    }

    // A wrong magic number in the first copy proves which file is read.
    {
        // Opening for both reading and writing keeps the old content, where writing alone would
        // empty the file. The inner block closes the stream, so the changed byte is on disk before
        // the registry is rebuilt.
        std::fstream damaged(first.file("KQvK.rtbw"),
                             std::ios::in | std::ios::out | std::ios::binary);
        damaged.put(0);
    }
    quiet_init(first.path.string() + ":" + second.path.string());
    testing::internal::CaptureStderr();
    // The intact copy in the second directory is not used as a fallback.
    EXPECT_EQ(wdl_state("8/8/3k4/8/8/4K3/8/7Q w - - 0 1"), Syzygy::ProbeFailed);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Corrupted table in file " + first.file("KQvK.rtbw") + "\n");
    // KRvK exists only in the second directory, so the damaged file does not stop the rest of the
    // list from working.
    EXPECT_EQ(wdl_state("8/8/3k4/8/8/4K3/8/7R w - - 0 1"), Syzygy::ProbeOk);
}

TEST_F(SyzygyFiles, MissingDistanceFileFailsOnlyTheDistanceProbe) {
    TempDir dir("wdl-only");
    dir.copy_in("KQvK.rtbw");
    // The count goes by the .rtbw file, so the missing .rtbz does not lower it.
    EXPECT_EQ(quiet_init(dir.path.string()), "info string Found 1 tablebases\n");
    Board board("8/8/3k4/8/8/4K3/8/7Q w - - 0 1");
    Syzygy::ProbeState state;
    EXPECT_EQ(Syzygy::wdl_score(board.pos, state), Syzygy::Win);
    Syzygy::dtz_score(board.pos, state);
    EXPECT_EQ(state, Syzygy::ProbeFailed);

    // A file that appears later is only looked for after the registry is rebuilt.
    dir.copy_in("KQvK.rtbz");
    Syzygy::dtz_score(board.pos, state);
    EXPECT_EQ(state, Syzygy::ProbeFailed);
    quiet_init(dir.path.string());
    // The side to move wins, so the distance is positive. The state is compared with ProbeFailed
    // and not with ProbeOk, because a usable distance may come with another state.
    EXPECT_GT(Syzygy::dtz_score(board.pos, state), 0);
    EXPECT_NE(state, Syzygy::ProbeFailed);
}

TEST_F(SyzygyFiles, SizeNotSixteenModuloSixtyFourIsReportedOnceAndTheTableLeftUnused) {
    TempDir dir("bad-size");
    dir.copy_in("KQvK.rtbw");
    dir.copy_in("KRvK.rtbw");
    // 256 is a multiple of 64, so it leaves 0 where 16 is expected.
    std::filesystem::resize_file(dir.file("KQvK.rtbw"), 256);
    quiet_init(dir.path.string());
    testing::internal::CaptureStderr();
    EXPECT_EQ(wdl_state("8/8/3k4/8/8/4K3/8/7Q w - - 0 1"), Syzygy::ProbeFailed);
    // A second position with the same pieces asks for the same table again. The capture spans all
    // the probes, so the single line expected below shows that the failure is remembered.
    EXPECT_EQ(wdl_state("8/8/3k4/8/8/4K3/8/6Q1 w - - 0 1"), Syzygy::ProbeFailed);
    EXPECT_EQ(wdl_state("8/8/3k4/8/8/4K3/8/7R w - - 0 1"), Syzygy::ProbeOk);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Corrupt tablebase file " + dir.file("KQvK.rtbw") + "\n");
}

// A FIFO, a device or a directory named like a table must not block the registry (opening
// a FIFO waits for a writer) nor be mapped: each is skipped with one line, and the regular
// files around it still count. Needs no real tables.
TEST(SyzygyPathFiles, NonRegularFilesAreSkippedWithOneLineEach) {
    TempDir dir("non-regular");
    ASSERT_EQ(::mkfifo(dir.file("KQvK.rtbw").c_str(), 0600), 0);
    std::filesystem::create_directories(dir.file("KRvK.rtbw"));
    std::filesystem::create_symlink("/dev/zero", dir.file("KBvK.rtbw"));
    // 80 is 64 + 16, a size that passes the length check. The zero bytes are no valid table, yet
    // the file counts, since registration does not judge the content.
    std::ofstream(dir.file("KNvK.rtbw"), std::ios::binary) << std::string(80, '\0');
    // The lines are expected in the order the registry tries the names, which is neither
    // alphabetical nor the order of creation above.
    EXPECT_EQ(quiet_init(dir.path.string()), "info string Tablebase file " + dir.file("KBvK.rtbw") +
                                                 " is not a regular file; it is skipped\n"
                                                 "info string Tablebase file " +
                                                 dir.file("KRvK.rtbw") +
                                                 " is not a regular file; it is skipped\n"
                                                 "info string Tablebase file " +
                                                 dir.file("KQvK.rtbw") +
                                                 " is not a regular file; it is skipped\n"
                                                 "info string Found 1 tablebases\n");
    EXPECT_EQ(Syzygy::table_count(), 1);

    // A table that turns into a FIFO after registration fails its probe, without waiting.
    std::filesystem::remove(dir.file("KNvK.rtbw"));
    // mkfifo fails when the path exists, which is why the regular file is removed first.
    ASSERT_EQ(::mkfifo(dir.file("KNvK.rtbw").c_str(), 0600), 0);
    Board board("8/8/3k4/8/8/4K3/8/7N w - - 0 1");
    Syzygy::ProbeState state;
    testing::internal::CaptureStdout();
    Syzygy::wdl_score(board.pos, state);
    EXPECT_EQ(state, Syzygy::ProbeFailed);
    // Probing again must fail without a second line; the capture covers both calls.
    Syzygy::wdl_score(board.pos, state);
    EXPECT_EQ(state, Syzygy::ProbeFailed);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "info string Tablebase file " + dir.file("KNvK.rtbw") +
                  " is not a regular file; it is skipped\n");
    quiet_init("<empty>");
}

// Legal positions with the given pieces (FEN letters), from a fixed seed.
std::vector<std::string> random_positions(const std::string& pieces, int count,
                                          unsigned seed = 20261220) {
    // The generator's sequence is fixed by the C++ standard, and the draws use plain remainders
    // instead of library distributions, so a seed gives the same positions on every platform.
    std::mt19937 rng(seed);
    std::vector<std::string> fens;
    // Illegal draws are thrown away and repeated until the count is reached, so the pieces must
    // allow at least one legal position or the loop never ends.
    while (int(fens.size()) < count) {
        char board[64];
        // An empty square is the digit 1, so each row is already valid FEN without joining the
        // gaps, for example 11K11111.
        std::fill(board, board + 64, '1');
        for (char piece : pieces) {
            int s;
            // Draws again while the square is taken or would put a pawn on the first or last rank,
            // squares 0 to 7 and 56 to 63.
            do s = int(rng() % 64);
            while (board[s] != '1' || ((piece == 'P' || piece == 'p') && (s < 8 || s >= 56)));
            board[s] = piece;
        }
        std::string fen;
        // FEN starts with the eighth rank, so the rows are written from the top down.
        for (int r = 7; r >= 0; --r) {
            fen.append(board + 8 * r, 8);
            if (r) fen += '/';
        }
        fen += rng() % 2 ? " w - - 0 1" : " b - - 0 1";
        if (fen_problem(fen).empty()) fens.push_back(fen);
    }
    return fens;
}

// Probes a damaged table and expects every probe to fail cleanly, with one report.
void expect_refused(const TempDir& dir, const std::string& name) {
    // Needs the damage to be finished on disk, since the rebuild starts from the files as they are
    // now.
    quiet_init(dir.path.string());
    testing::internal::CaptureStderr();
    for (const std::string& fen : random_positions("KPkp", 300)) {
        Board board(fen);
        Syzygy::ProbeState state;
        Syzygy::WdlScore wdl = Syzygy::wdl_score(board.pos, state);
        // A probe may also succeed, as long as its score stays within the range from loss to win.
        // What must not happen is a crash or a value outside the limits.
        EXPECT_TRUE(state == Syzygy::ProbeFailed || (wdl >= Syzygy::Loss && wdl <= Syzygy::Win))
            << fen;
        int dtz = Syzygy::dtz_score(board.pos, state);
        EXPECT_TRUE(state == Syzygy::ProbeFailed || std::abs(dtz) < 1000) << fen;
    }
    std::string errors = testing::internal::GetCapturedStderr();
    std::string report = "Corrupted table in file " + dir.file(name) + " (";
    EXPECT_NE(errors.find(report), std::string::npos) << errors;
    // The first and the last match being the same place means the report occurs exactly once in
    // all 300 rounds.
    EXPECT_EQ(errors.find(report), errors.rfind(report)) << errors;
}

TEST_F(SyzygyFiles, TableCutInsideItsBlocksIsRefused) {
    TempDir dir("truncated");
    for (const char* name : {"KPvKP.rtbw", "KPvKP.rtbz"}) {
        dir.copy_in(name);
        auto size = std::filesystem::file_size(dir.file(name));
        // Halves the file but keeps a remainder of 16 modulo 64, so the length check passes and
        // the cut has to be noticed later. A size of 1000 would become 7 * 64 + 16 = 464.
        std::filesystem::resize_file(dir.file(name), size / 2 / 64 * 64 + 16);
    }
    expect_refused(dir, "KPvKP.rtbw");
}

// Overwrites everything from the given offset to the end and leaves the length unchanged. The
// offset must not exceed the file size, or the unsigned subtraction wraps to a huge buffer.
void scramble(const std::string& file, std::size_t from, unsigned seed) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(0, std::ios::end);
    std::size_t size = std::size_t(f.tellg());
    std::mt19937 rng(seed);
    std::vector<char> bytes(size - from);
    for (char& b : bytes) b = char(rng());
    f.seekp(std::streamoff(from));
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

TEST_F(SyzygyFiles, RandomBytesAfterTheMagicNumberAreRefused) {
    for (unsigned seed : {1u, 2u, 3u}) {
        TempDir dir("scrambled");
        dir.copy_in("KPvKP.rtbw");
        // Keeping the first 4 bytes gets the file past the magic number check, so the header
        // itself has to be rejected.
        scramble(dir.file("KPvKP.rtbw"), 4, seed);
        expect_refused(dir, "KPvKP.rtbw");
    }
}

TEST_F(SyzygyFiles, RandomBytesAfterTheHeaderAreRefused) {
    // The headers stay intact, so the damage is found while decoding.
    quiet_init(shared_tables());
    // All the positions have the same material, so the key of the last one serves for the lookup.
    // The probes are needed too, because they load the files whose addresses are read below.
    Key key = 0;
    for (const std::string& fen : random_positions("KPkp", 50)) {
        Board board(fen);
        Syzygy::ProbeState state;
        Syzygy::dtz_score(board.pos, state);
        key = board.pos.material_key();
    }
    const Syzygy::TableEntry* entry = Syzygy::lookup(key);
    ASSERT_NE(entry, nullptr);
    // Taken before the registry is rebuilt for the damaged copies.
    struct Damage {
        std::string name;
        std::size_t headerEnd;
    } damages[2];
    for (int kind = 0; kind < 2; ++kind) {
        const Syzygy::TablebaseTable* table = kind ? entry->dtz : entry->wdl;
        // A table that was never loaded has no base address to measure from.
        ASSERT_NE(table->base, nullptr);
        // The distance from the start of the file to the first sparse index is the length left
        // untouched.
        damages[kind] = {kind ? "KPvKP.rtbz" : "KPvKP.rtbw",
                         std::size_t(table->parts[0][0].sparseIndex - table->base)};
    }
    for (const Damage& damage : damages) {
        // Each round starts from fresh copies of both files and damages just one, so the report
        // must name that file.
        TempDir dir("scrambled-blocks");
        dir.copy_in("KPvKP.rtbw");
        dir.copy_in("KPvKP.rtbz");
        scramble(dir.file(damage.name), damage.headerEnd, 7);
        expect_refused(dir, damage.name);
    }
}

TEST_F(SyzygyFiles, FlippedBitsNeverLeadOutsideTheFile) {
    // Single bit errors, mostly in the headers, where a wrong count looks plausible.
    const std::pair<const char*, const char*> tables[] = {
        {"KPvKP", "KPkp"}, {"KRvKN", "KRkn"}, {"KBBvKN", "KBBkn"}, {"KQvKR", "KQkr"}};
    for (unsigned seed = 1; seed <= 24; ++seed) {
        std::mt19937 rng(seed);
        // The remainder spreads the 24 seeds evenly, six for each material.
        auto [code, pieces] = tables[seed % 4];
        TempDir dir("flipped");
        for (const char* extension : {".rtbw", ".rtbz"}) {
            std::string name = std::string(code) + extension;
            dir.copy_in(name);
            // The stream is closed at the end of each pass, so the flipped bits are written out
            // before the registry opens the files.
            std::fstream f(dir.file(name), std::ios::in | std::ios::out | std::ios::binary);
            std::size_t size = std::filesystem::file_size(dir.file(name));
            for (int flips = 1 + int(rng() % 4); flips > 0; --flips) {
                // Skips the 4 magic bytes and stays within the next 600, offsets 4 to 603, or
                // within the file if it is shorter.
                std::size_t at = 4 + rng() % std::min<std::size_t>(size - 4, 600);
                f.seekg(std::streamoff(at));
                char byte = char(f.get());
                // Reading moved the position on by one, so it is set back to overwrite the same
                // byte. A seek is also required between reading and writing on one file stream.
                f.seekp(std::streamoff(at));
                f.put(char(byte ^ (1 << (rng() % 8))));
            }
        }
        quiet_init(dir.path.string());
        testing::internal::CaptureStderr();
        for (const std::string& fen : random_positions(pieces, 100, seed)) {
            Board board(fen);
            Syzygy::ProbeState state;
            Syzygy::WdlScore wdl = Syzygy::wdl_score(board.pos, state);
            // A flipped bit can go unnoticed, or two flips can cancel out, so a successful probe
            // is accepted if its result is in range.
            EXPECT_TRUE(state == Syzygy::ProbeFailed || std::abs(wdl) <= 2) << fen;
            int dtz = Syzygy::dtz_score(board.pos, state);
            EXPECT_TRUE(state == Syzygy::ProbeFailed || std::abs(dtz) < 1000) << fen;
        }
        // Ends the capture and drops the text, because whether a report appears depends on which
        // bits were hit.
        testing::internal::GetCapturedStderr();
    }
}

} // namespace
