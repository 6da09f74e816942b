/*
 * Tests the shared transposition table: finding and replacing entries, ageing by generation, mate
 * scores, fill level, clearing and resizing. The table is a global that outlives each test, so the
 * fixture sets it to one mebibyte before every test that uses it. Callers probe with a key, get a
 * slot whether or not the key was found, and save into that slot. Keys are built so that a test
 * can pick the cluster and the tag separately.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "search/transposition.h"

using namespace Corvane;

namespace {

class TranspositionTest : public ::testing::Test {
protected:
    void SetUp() override { transpositionTable.resize(1); }

    // With 32768 clusters the cluster is chosen by the top 15 key bits.
    static Key key_in_cluster(std::size_t cluster, std::uint16_t tag) {
        // 64 - 15 = 49, so the cluster number fills the top bits and the tag the low 16. Keys with
        // the same cluster and different tags compete for the same slots.
        return (Key(cluster) << 49) | tag;
    }

    // Writes the raw bytes of an entry, going round the rules of save, so that a test can set any
    // age and depth.
    static void fill(HashEntry& e, std::uint16_t tag, int depthByte, int genBound) {
        e.keyTag.store(tag);
        e.depthByte.store(std::uint8_t(depthByte));
        e.genBoundByte.store(std::uint8_t(genBound));
    }
};

TEST_F(TranspositionTest, OneMebibyteHoldsClustersThatFindWhatWasSaved) {
    EXPECT_EQ(transpositionTable.cluster_count(), 32768u);
    const Key key = 0x9E3779B97F4A7C15ull;
    bool found    = true;
    HashEntry* e  = transpositionTable.probe(key, found);
    EXPECT_FALSE(found);
    // After the key come value, PV flag, bound, depth, move and static evaluation; each is read
    // back below.
    e->save(key, 123, true, LowerBound, 5, encode_move(SqE2, SqE4), -45);

    HashEntry* again = transpositionTable.probe(key, found);
    EXPECT_TRUE(found);
    EXPECT_EQ(again, e);
    EXPECT_EQ(again->depth(), 5);
    EXPECT_EQ(again->value(), 123);
    EXPECT_EQ(again->eval(), -45);
    EXPECT_EQ(again->move(), encode_move(SqE2, SqE4));
    EXPECT_EQ(again->bound(), LowerBound);
    EXPECT_TRUE(again->is_pv());
}

TEST_F(TranspositionTest, ProbeRefreshesOnlyTheGenerationBits) {
    const Key key = key_in_cluster(7, 0x1234);
    bool found;
    transpositionTable.probe(key, found)->save(key, 0, true, UpperBound, 3, NoMove, 0);
    transpositionTable.advance_generation();
    transpositionTable.advance_generation();
    HashEntry* e = transpositionTable.probe(key, found);
    EXPECT_TRUE(found);
    // Two generations later a hit stamps the entry with the current generation, while the PV bit 4
    // and the bound stay as saved.
    EXPECT_EQ(e->gen_bound_byte(), transpositionTable.generation() | 4 | UpperBound);
}

TEST_F(TranspositionTest, FullClusterReplacesTheLeastWorthyEntry) {
    // The worth of an entry is its depth byte less its age. The second entry is 16 behind, so 25
    // counts as 9 and loses to 10, while 26 counts as 10 and ties.
    struct Case {
        int depthByte1;
        int replaced;
    } cases[] = {
        {25, 1}, // worths 10, 9, 12
        {26, 0}, // worths 10, 10, 12: the earlier entry loses the tie
    };
    for (const Case& c : cases) {
        transpositionTable.clear(2);
        for (int i = 0; i < 4; ++i) transpositionTable.advance_generation();
        const int gen     = transpositionTable.generation();
        // The tag 0x7777 matches none of the tags 1, 2 and 3 filled in below, so the probe misses
        // and has to pick a victim.
        const Key someKey = key_in_cluster(100, 0x7777);
        HashEntry* first  = transpositionTable.cluster_for(someKey)->entry;
        fill(first[0], 1, 10, gen | ExactBound);
        fill(first[1], 2, c.depthByte1, (gen - 16) | 4 | LowerBound);
        fill(first[2], 3, 12, gen);

        bool found = true;
        EXPECT_EQ(transpositionTable.probe(someKey, found), &first[c.replaced]) << c.depthByte1;
        EXPECT_FALSE(found);
        // Choosing a victim changes nothing in the cluster.
        EXPECT_EQ(first[1].gen_bound_byte(), (gen - 16) | 4 | LowerBound);
    }
}

TEST_F(TranspositionTest, SaveKeepsDeeperResultsAndKnownMoves) {
    const Key key    = key_in_cluster(5, 0xBEEF);
    const Move old   = encode_move(SqG1, SqF3);
    const Move fresh = encode_move(SqB1, SqC3);
    struct Case {
        const char* what;
        // Saved over an entry for key. key ^ 1 differs only in the tag, so it stands for another
        // position in the same cluster.
        Key key;
        Depth depth;
        Bound bound;
        Move move;
        Depth expectedDepth;
        Move expectedMove;
        Value expectedValue;
    } cases[] = {
        {"same position, no move keeps the move", key, 10, LowerBound, NoMove, 10, old, 60},
        {"other position always takes the move", key ^ 1, 2, UpperBound, NoMove, 2, NoMove, 60},
        {"four plies shallower is ignored", key, 6, LowerBound, fresh, 10, fresh, 50},
        {"three plies shallower overwrites", key, 7, UpperBound, fresh, 7, fresh, 60},
        {"exact overwrites whatever the depth", key, 6, ExactBound, NoMove, 6, old, 60},
        {"no depth still occupies the slot", key, NoDepth, ExactBound, fresh, NoDepth, fresh, 60},
    };
    for (const Case& c : cases) {
        bool found;
        HashEntry* e = transpositionTable.probe(key, found);
        // Resets the slot for each case: an exact result overwrites whatever is there, including
        // the other position left by an earlier case.
        e->save(key, 50, false, ExactBound, 10, old, 5);
        e->save(c.key, 60, false, c.bound, c.depth, c.move, 6);
        EXPECT_EQ(e->depth(), c.expectedDepth) << c.what;
        EXPECT_EQ(e->move(), c.expectedMove) << c.what;
        EXPECT_EQ(e->value(), c.expectedValue) << c.what;
        // A zero depth byte marks an empty slot, so even NoDepth must be stored as something else.
        EXPECT_NE(e->depth_byte(), 0) << c.what;
    }
}

TEST(TableValue, MateDistancesAreStoredFromTheNode) {
    // 31998 is mate in 2 plies from the node, so at ply 7 it reads 31991. With the fifty-move
    // counter at 97 the mate comes at 99 and stands; at 98 it would come at 100, so the value
    // drops to 31753. 31600 is adjusted for ply but not for the counter, and ordinary values and
    // NoneValue pass unchanged.
    struct Case {
        Value stored;
        int ply, rule50;
        Value read;
    } cases[] = {
        {31998, 7, 0, 31991},    {31998, 7, 97, 31991},   {31998, 7, 98, 31753},
        {-31998, 7, 0, -31991},  {-31998, 7, 98, -31753}, {31600, 4, 99, 31596},
        {-31600, 4, 99, -31596}, {250, 9, 0, 250},        {NoneValue, 3, 0, NoneValue},
    };
    // A mate 5 plies from the root seen at ply 3 is 2 plies from the node: 31995 + 3 = 31998.
    // 31507 lies below the adjusted range.
    EXPECT_EQ(value_to_table(31995, 3), 31998);
    EXPECT_EQ(value_to_table(-31995, 3), -31998);
    EXPECT_EQ(value_to_table(31507, 3), 31507);
    for (const Case& c : cases)
        EXPECT_EQ(value_from_table(c.stored, c.ply, c.rule50), c.read)
            << c.stored << " ply " << c.ply << " r50 " << c.rule50;
}

TEST_F(TranspositionTest, HashfullCountsCurrentGenerationEntriesOfTheSample) {
    transpositionTable.advance_generation();
    EXPECT_EQ(transpositionTable.hashfull(), 0);
    for (std::size_t c = 0; c < 1000; ++c)
        for (std::uint16_t t = 1; t <= 3; ++t) {
            bool found;
            const Key key = key_in_cluster(c, t);
            transpositionTable.probe(key, found)->save(key, 0, false, ExactBound, 1, NoMove, 0);
        }
    EXPECT_EQ(transpositionTable.hashfull(), 1000);
    transpositionTable.advance_generation();
    // The entries are still there but belong to the previous generation, so they no longer count.
    EXPECT_EQ(transpositionTable.hashfull(), 0);
    // Clearing keeps the generation but empties the table.
    const int gen = transpositionTable.generation();
    transpositionTable.clear(3);
    EXPECT_EQ(transpositionTable.generation(), gen);
    bool found = true;
    transpositionTable.probe(key_in_cluster(999, 2), found);
    EXPECT_FALSE(found);
}

TEST_F(TranspositionTest, ClearingWorkersCoverTheWholeTable) {
    // 3, 7 and 9 do not divide 32768: they leave 2, 1 and 8 clusters over, which some worker must
    // clear too.
    for (std::size_t workers : {1, 3, 7, 9, 512}) {
        for (std::size_t c = 0; c < transpositionTable.cluster_count(); ++c) {
            const Key key = key_in_cluster(c, 1);
            bool found;
            transpositionTable.probe(key, found)->save(key, 0, false, ExactBound, 1, NoMove, 0);
        }
        transpositionTable.clear(workers);
        std::size_t occupied = 0;
        for (std::size_t c = 0; c < transpositionTable.cluster_count(); ++c) {
            bool found;
            transpositionTable.probe(key_in_cluster(c, 1), found);
            occupied += found;
        }
        EXPECT_EQ(occupied, 0u) << workers;
    }
}

TEST_F(TranspositionTest, UnobtainableSizeKeepsTheOldTableAndItsEntries) {
    std::ifstream policy("/proc/sys/vm/overcommit_memory");
    int mode = 0;
    // In mode 1 Linux grants any request, so the failure tested here would not occur. If the file
    // cannot be read, mode stays 0 and the test runs.
    if (policy >> mode && mode == 1) GTEST_SKIP() << "the system promises any amount of memory";
    const Key key = 0x9E3779B97F4A7C15ull;
    bool found;
    transpositionTable.probe(key, found)->save(key, 77, false, ExactBound, 9, NoMove, 0);

    // 33554432 MiB is 32 TiB. The old table has to survive the failed request, with its size and
    // entries intact.
    EXPECT_FALSE(transpositionTable.resize(33554432));
    EXPECT_EQ(transpositionTable.cluster_count(), 32768u);
    EXPECT_EQ(transpositionTable.size_mb(), 1u);
    HashEntry* e = transpositionTable.probe(key, found);
    EXPECT_TRUE(found);
    EXPECT_EQ(e->value(), 77);
}

} // namespace
