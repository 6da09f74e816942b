/*
 * Checks the path from training records on disk to the shuffled blocks an epoch hands out, then
 * the two helpers it leans on, mirroring and position keys. The file tests write real training
 * files into a temporary folder and keep the same records in memory, so whatever comes back can be
 * compared record by record. That works because no two generated records share a board, and their
 * ply numbers give their place in the data. write_files() must run before a test reads the
 * in-memory copy, since it fills that copy as well as the disk. The mirror and key tests need no
 * files and build their positions directly.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "trainer/epoch_stream.h"
#include "trainer/mirror.h"
#include "trainer/position_keys.h"
#include "trainer/synthetic_data.h"
#include "trainer/trainer.h"
#include "trainer/training_files.h"

namespace Corvane::Trainer {
namespace {

namespace fs = std::filesystem;

// Records told apart by their ply, which numbers them; a "game" is GamePlies in a row, as
// the generator writes them.
constexpr int GamePlies = 8;

// Boards not in used (synthetic ones with few pieces repeat), added to it.
std::vector<PackedPosition> numbered(std::size_t count, std::uint16_t first, PositionKeySet& used) {
    // Asks for twice the count so that enough boards remain after repeats are dropped; the size
    // check at the end reports a shortfall. The number continues from first, so calls with
    // adjoining ranges give one unbroken sequence, which must stay below 65536 to fit the ply.
    std::vector<PackedPosition> records;
    for (const PackedPosition& r : synthetic_positions(2 * count, first + 1u)) {
        // The size test comes first, so boards left over once the list is full are not entered in
        // used and stay free for later calls.
        if (records.size() == count || !used.insert(position_key(r))) continue;
        TrainingPosition pos;
        EXPECT_TRUE(unpack(r, pos));
        pos.ply = std::uint16_t(first + records.size());
        records.push_back(pack(pos));
    }
    EXPECT_EQ(records.size(), count);
    return records;
}

// Reads the ply back from its two packed bytes, low byte first: 1300 is stored as 20 and 5, and 20
// + 5 * 256 = 1300.
int number(const PackedPosition& r) { return r[28] | r[29] << 8; }

class TrainingFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("corvane-files-" + std::to_string(getpid()));
        // Clears what an earlier run with the same process id may have left, since a stray part
        // file would change the record counts.
        fs::remove_all(dir);
        fs::create_directories(dir / "parts");
    }
    void TearDown() override { fs::remove_all(dir); }

    // Three files: two parts in a folder, one of them ending in half a record, and one
    // beside it.
    std::string write_files() {
        const std::vector<PackedPosition> a = numbered(300, 0, used), b = numbered(1000, 300, used),
                                          c = numbered(77, 1300, used);
        EXPECT_TRUE(write_training_file((dir / "parts" / "part-0.bin").string(), a));
        EXPECT_TRUE(write_training_file((dir / "parts" / "part-1.bin").string(), b));
        EXPECT_TRUE(write_training_file((dir / "other.bin").string(), c));
        // Appending must follow the write of part-1.bin, and the temporary stream closes at the
        // end of the statement, so the 17 bytes are on disk before a test opens the file.
        std::ofstream((dir / "parts" / "part-1.bin"), std::ios::app | std::ios::binary)
            << std::string(17, '\x5');
        // A merged file kept beside the parts is no part.
        EXPECT_TRUE(write_training_file((dir / "parts" / "merged.bin").string(), a));
        parts = {a, b, c};
        // Same order as the returned list, with the folder's parts by number and then the single
        // file, so all[i] has number i: 0 to 299, 300 to 1299 and 1300 to 1376.
        all   = a;
        all.insert(all.end(), b.begin(), b.end());
        all.insert(all.end(), c.begin(), c.end());
        return (dir / "parts").string() + "," + (dir / "other.bin").string();
    }

    // Drains one whole epoch into a single list. The stream must have read each stored record by
    // the time next() returns false.
    std::vector<PackedPosition> epoch(const TrainingFiles& files, const EpochSettings& s) {
        EpochStream stream(files, s);
        std::vector<PackedPosition> out, block;
        while (stream.next(block)) out.insert(out.end(), block.begin(), block.end());
        EXPECT_EQ(stream.records_read(), files.size());
        return out;
    }

    fs::path dir;
    std::vector<PackedPosition> all;
    std::vector<std::vector<PackedPosition>> parts;
    // Shared by the numbered() calls of one test, which keeps boards distinct across files and
    // validation data. Each test gets a new fixture and so starts with an empty set.
    PositionKeySet used;
};

TEST_F(TrainingFilesTest, EveryRecordOncePerEpochMixedAcrossGamesAndFiles) {
    TrainingFiles files(16);
    std::string error;
    ASSERT_TRUE(files.open(write_files(), error)) << error;
    // Expects 300 + 1000 + 77 = 1377 records. Counting merged.bin would give 1677, and the torn
    // tail of part-1.bin must add a note but no record.
    ASSERT_EQ(files.size(), all.size());
    ASSERT_EQ(files.notes().size(), 1u);
    EXPECT_NE(files.notes()[0].find("17 bytes"), std::string::npos) << files.notes()[0];

    std::vector<PackedPosition> sorted = all;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> firstOrder;
    for (std::uint64_t seed : {1, 2}) {
        EpochSettings s;
        s.seed                           = seed;
        s.bufferRecords                  = 128;
        std::vector<PackedPosition> seen = epoch(files, s);
        std::vector<int> order;
        for (const PackedPosition& r : seen) order.push_back(number(r));
        // order is taken before this sort. Comparing sorted lists then shows that nothing was
        // lost, repeated or altered, whatever the shuffle did.
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, sorted) << seed;

        // Any 32 positions in a row come from several games, and they jump across the data.
        double jumps = 0;
        for (std::size_t i = 0; i + 32 <= order.size(); ++i) {
            std::set<int> games;
            for (std::size_t k = i; k < i + 32; ++k) games.insert(order[k] / GamePlies);
            // Unshuffled data would give only 4 or 5 games in 32 records, as each game is 8 long.
            ASSERT_GE(games.size(), 8u) << "at " << i;
        }
        for (std::size_t i = 1; i < order.size(); ++i) jumps += std::abs(order[i] - order[i - 1]);
        // The mean step must exceed 137.7. Reading in file order gives about 1, while a fully
        // random order gives about a third of the data, 459.
        EXPECT_GT(jumps / double(order.size()), double(all.size()) / 10);
        if (firstOrder.empty())
            firstOrder = order;
        else
            EXPECT_NE(order, firstOrder); // each epoch has its own order
    }

    std::vector<PackedPosition> back, sample;
    ASSERT_TRUE(files.read_all(back));
    EXPECT_EQ(back, all);
    ASSERT_TRUE(files.sample(100, sample));
    // Rounding the step up keeps the sample within the limit: 1377 / 100 + 1 = 14, which yields 99
    // records, the last at index 98 * 14 = 1372.
    const std::size_t step = all.size() / 100 + 1;
    ASSERT_EQ(sample.size(), (all.size() + step - 1) / step);
    for (std::size_t k = 0; k < sample.size(); ++k) EXPECT_EQ(sample[k], all[k * step]) << k;
}

// write_files() is not called here, so the parts folder exists but is empty, which is what the
// third case needs. Each case looks for a fragment of the message, not its full text.
TEST_F(TrainingFilesTest, MissingOrForeignFilesAreRefused) {
    std::ofstream(dir / "foreign.bin") << "not training data at all";
    // A FIFO without a writer must be refused, not waited on.
    ASSERT_EQ(::mkfifo((dir / "fifo.bin").c_str(), 0600), 0);
    struct {
        std::string list, says;
    } cases[] = {
        {(dir / "missing.bin").string(), "cannot open"},
        {(dir / "foreign.bin").string(), "not a version 1 training file"},
        {(dir / "parts").string(), "holds no part-<k>.bin files"},
        {",", "no training files"},
        {(dir / "fifo.bin").string(), "is not a regular file"},
        {"/dev/zero", "is not a regular file"},
    };
    for (const auto& c : cases) {
        TrainingFiles files;
        std::string error;
        EXPECT_FALSE(files.open(c.list, error)) << c.list;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.list << ": " << error;
    }
}

TEST_F(TrainingFilesTest, ValidationPositionsNeverComeOut) {
    TrainingFiles files(16);
    std::string error;
    ASSERT_TRUE(files.open(write_files(), error)) << error;
    // The validation set holds some of the training boards, with other labels.
    PositionKeySet held;
    std::set<int> left;
    for (std::size_t i = 0; i < all.size(); i += 7) {
        PackedPosition r = all[i];
        // Alters label bytes only, so the key still matches the training record. The ply changes
        // too, which is why left takes its number from all[i] and not from r.
        r[24] ^= 0x55, r[26] = 1, r[28] ^= 1;
        held.insert(position_key(r));
        left.insert(number(all[i]));
    }
    EpochSettings s;
    s.bufferRecords = 64;
    // The settings hold only a pointer, so held has to stay alive while the stream uses it.
    s.exclude       = &held;
    EpochStream stream(files, s);
    std::vector<PackedPosition> block;
    std::size_t count = 0;
    while (stream.next(block))
        for (const PackedPosition& r : block) {
            EXPECT_EQ(left.count(number(r)), 0u) << number(r);
            ++count;
        }
    // Equality holds because boards are unique: each held key removes exactly one record, 197 of
    // the 1377, leaving 1180.
    EXPECT_EQ(stream.excluded(), left.size());
    EXPECT_EQ(count + left.size(), all.size());
}

TEST_F(TrainingFilesTest, TrainingFromFilesEqualsTrainingFromMemory) {
    TrainingFiles files;
    std::string error;
    ASSERT_TRUE(files.open(write_files(), error)) << error;
    TrainingSettings s;
    s.threads        = 2;
    s.batchSize      = 100;
    s.epochs         = 2;
    s.shuffleRecords = 500;
    s.progress       = false;
    TrainingFiles memory;
    // Added one part at a time, in file order, so both sources present the same records with the
    // same divisions.
    for (const std::vector<PackedPosition>& p : parts) memory.add_records(p);
    Trainer fromFiles(s), fromMemory(s);
    // Drawing from used after write_files() gives boards that are absent from the training data,
    // so no training position coincides with a validation one and the expected count stays 2 *
    // 1377 = 2754.
    const std::vector<PackedPosition> validation = numbered(50, 2000, used);
    ASSERT_TRUE(fromFiles.train(files, validation));
    ASSERT_TRUE(fromMemory.train(memory, validation));
    EXPECT_EQ(fromFiles.positionsSeen, 2 * all.size());
    // Compared exactly, with no tolerance, although two threads are used: the source of the
    // records must not influence the result at all.
    EXPECT_EQ(fromFiles.model.dense, fromMemory.model.dense);
}

// Sets the listed pieces on an otherwise empty board. The labels are fixed and non-zero, so a
// mirror that dropped one would show up.
TrainingPosition board_of(std::initializer_list<std::pair<Square, Piece>> pieces) {
    TrainingPosition pos{};
    for (Square s = 0; s < SquareCount; ++s) pos.board[s] = NoPiece;
    for (auto [s, pc] : pieces) pos.board[s] = pc;
    pos.sideToMove = Black;
    pos.score      = -321;
    pos.result     = 2;
    pos.ply        = 77;
    return pos;
}

// A position may castle when a king stands on e1 or e8 with a rook of its own colour on a corner
// of that rank. One side is enough, as the third case shows.
TEST(Mirror, OnlyCastlingFreePositionsAreMirroredWithTheirLabels) {
    struct Case {
        TrainingPosition pos;
        bool mayCastle;
    };
    const Case cases[] = {
        {board_of({{SqE1, WhiteKing}, {SqH1, WhiteRook}, {SqG8, BlackKing}}), true},
        {board_of({{SqE1, WhiteKing}, {SqA1, WhiteRook}, {SqG8, BlackKing}}), true},
        {board_of({{SqG1, WhiteKing}, {SqE8, BlackKing}, {SqA8, BlackRook}}), true},
        // A rook of the other colour, or a king off its square, gives no right.
        {board_of({{SqE1, WhiteKing}, {SqH1, BlackRook}, {SqG8, BlackKing}}), false},
        {board_of({{SqF1, WhiteKing}, {SqH1, WhiteRook}, {SqE8, BlackKing}, {SqA7, BlackRook}}),
         false},
        {board_of({{SqE1, WhiteKing}, {SqE8, BlackKing}, {SqD1, WhiteQueen}}), false},
    };
    for (const Case& c : cases) EXPECT_EQ(may_castle(c.pos), c.mayCastle);

    const TrainingPosition pos =
        board_of({{SqG1, WhiteKing}, {SqB2, WhitePawn}, {SqC8, BlackKing}, {SqD5, BlackQueen}});
    const TrainingPosition m = mirrored(pos);
    // Files are reflected while ranks and colours stay: g1 becomes b1, b2 becomes g2, c8 becomes
    // f8 and d5 becomes e5.
    const TrainingPosition expected =
        board_of({{SqB1, WhiteKing}, {SqG2, WhitePawn}, {SqF8, BlackKing}, {SqE5, BlackQueen}});
    EXPECT_EQ(pack(m), pack(expected));
    EXPECT_EQ(m.score, pos.score);
    EXPECT_EQ(m.result, pos.result);
    EXPECT_EQ(m.sideToMove, pos.sideToMove);
    EXPECT_EQ(m.ply, pos.ply);
    EXPECT_EQ(pack(mirrored(m)), pack(pos));
}

TEST(Mirror, TheEpochAddsOneCopyOfEachCastlingFreeAsymmetricPosition) {
    const TrainingPosition free =
        board_of({{SqG1, WhiteKing}, {SqB2, WhitePawn}, {SqC8, BlackKing}});
    const TrainingPosition castling =
        board_of({{SqE1, WhiteKing}, {SqH1, WhiteRook}, {SqC8, BlackKing}});
    // Its mirror puts the king on e1, but castling rights never come back.
    const TrainingPosition kingOnD1 =
        board_of({{SqD1, WhiteKing}, {SqA1, WhiteRook}, {SqD8, BlackKing}});
    const std::vector<PackedPosition> data = {pack(free), pack(castling), pack(kingOnD1)};
    TrainingFiles files;
    files.add_records(data);
    EpochSettings s;
    s.mirror = true;
    EpochStream stream(files, s);
    std::vector<PackedPosition> block;
    // All five records must arrive in this first block, since next() is called once. Both lists
    // are sorted because the stream's order is not part of the check.
    ASSERT_TRUE(stream.next(block));
    std::sort(block.begin(), block.end());
    std::vector<PackedPosition> expected = {pack(free), pack(mirrored(free)), pack(castling),
                                            pack(kingOnD1), pack(mirrored(kingOnD1))};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(block, expected);
    EXPECT_EQ(stream.mirrors(), 2u);
}

TEST(PositionKeys, SameBoardAndSideSameKeyWhateverTheLabels) {
    const std::vector<PackedPosition> records = synthetic_positions(20000, 5);
    PositionKeySet set; // starts small and grows
    // Exact reference for the key set: the 24 board bytes plus the side to move in byte 27. Two
    // different boards sharing a key would make insert() disagree with it.
    std::set<std::pair<std::vector<std::uint8_t>, int>> distinct;
    for (const PackedPosition& r : records) {
        const bool fresh = distinct.insert({{r.begin(), r.begin() + 24}, r[27]}).second;
        EXPECT_EQ(set.insert(position_key(r)), fresh);
    }
    EXPECT_EQ(set.size(), distinct.size());
    for (const PackedPosition& r : records) {
        PackedPosition relabelled = r, otherSide = r;
        relabelled[24] ^= 0x7F, relabelled[26]   = 0, relabelled[29] ^= 3;
        EXPECT_EQ(position_key(relabelled), position_key(r));
        EXPECT_TRUE(set.contains(position_key(relabelled)));
        otherSide[27] ^= 1;
        EXPECT_NE(position_key(otherSide), position_key(r));
    }
    // Bounds memory after growth to 16 bytes a key plus a fixed allowance: 10000 keys may take at
    // most 161024 bytes.
    EXPECT_LE(set.bytes(), 16 * set.size() + 1024);
}

} // namespace
} // namespace Corvane::Trainer
