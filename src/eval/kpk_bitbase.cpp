/*
 * Solves king and pawn against king for all placements with the pawn on files a to d and keeps one
 * win bit per position. init_kpk_bitbase() first lets decode() settle what can be judged from the
 * position alone, then repeats classify() over the undecided records until a pass changes nothing.
 * The wins are then packed into a static table that probe_kpk() reads. Both sides of that path
 * share kpk_index(), so its layout and decode() must change together.
 */
#include "eval/kpk_bitbase.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace Corvane::Eval {

namespace {

// One bit per record, 6144 words in all. Until the table is built each probe reads zero, meaning
// no win.
std::uint32_t KpkBitbase[KpkRecordCount / 32];

// Bits 0-5 hold the strong king, 6-11 the weak king, 12 the side, 13-14 the file and 15-17 the
// distance from the seventh rank. A second-rank pawn gives 5 << 15 = 163840, so the highest index
// is 196607. A file beyond d would spill into the rank bits.
int kpk_index(Color us, Square strongKing, Square weakKing, Square pawn) {
    return strongKing | (weakKing << 6) | (us << 12) | (file_of(pawn) << 13) |
           ((Rank7 - rank_of(pawn)) << 15);
}

// Result flags: a record's successors are OR-ed together, so each result is one bit.
enum Result : std::uint8_t { Invalid = 0, Unknown = 1, Draw = 2, Win = 4 };

// Plain geometry, enough for three pieces; this runs once at start-up.
int square_distance(Square a, Square b) {
    return std::max(std::abs(file_of(a) - file_of(b)), std::abs(rank_of(a) - rank_of(b)));
}

std::uint64_t king_steps(Square s) {
    std::uint64_t b = 0;
    for (int df = -1; df <= 1; ++df)
        for (int dr = -1; dr <= 1; ++dr) {
            int f = file_of(s) + df, r = rank_of(s) + dr;
            if ((df || dr) && f >= 0 && f < 8 && r >= 0 && r < 8)
                b |= std::uint64_t(1) << make_square(f, r);
        }
    return b;
}

std::uint64_t white_pawn_attacks(Square s) {
    std::uint64_t b = 0;
    if (rank_of(s) == Rank8) return 0;
    if (file_of(s) > FileA) b |= std::uint64_t(1) << (s + NorthWest);
    if (file_of(s) < FileH) b |= std::uint64_t(1) << (s + NorthEast);
    return b;
}

bool has(std::uint64_t b, Square s) { return (b >> s) & 1; }

struct KpkRecord {
    Color us;
    Square strongKing, weakKing, pawn;
    std::uint8_t result;
};

KpkRecord decode(int idx) {
    KpkRecord r;
    r.strongKing = idx & 63;
    r.weakKing   = (idx >> 6) & 63;
    r.us         = (idx >> 12) & 1;
    r.pawn       = make_square((idx >> 13) & 3, Rank7 - ((idx >> 15) & 7));
    Square sk = r.strongKing, wk = r.weakKing, psq = r.pawn;

    // Touching or overlapping pieces, or a black king attacked by the pawn with White to move,
    // cannot arise in legal play.
    if (square_distance(sk, wk) <= 1 || sk == psq || wk == psq ||
        (r.us == White && has(white_pawn_attacks(psq), wk)))
        r.result = Invalid;
    else if (r.us == White) {
        Square front = psq + North;
        // Promotion wins if the black king cannot reach the queening square or the white king
        // guards it. A black king already on that square next to White's was rejected above.
        r.result     = rank_of(psq) == Rank7 && sk != front &&
                           (square_distance(wk, front) > 1 || square_distance(sk, front) == 1)
                           ? Win
                           : Unknown;
    } else {
        std::uint64_t guarded = king_steps(sk) | white_pawn_attacks(psq);
        bool stalemate        = (king_steps(wk) & ~guarded) == 0;
        // Capturing is a draw at once, which is why classify() needs no successor without a pawn.
        bool takesPawn        = has(king_steps(wk), psq) && !has(king_steps(sk), psq);
        r.result              = stalemate || takesPawn ? Draw : Unknown;
    }
    return r;
}

// Invalid is 0, so illegal successors vanish from the OR. The mover takes its best result if one
// successor has it, waits while one is still unknown, and otherwise gets the worse result.
std::uint8_t classify(const std::vector<KpkRecord>& db, const KpkRecord& r) {
    Color them       = opposite(r.us);
    std::uint8_t any = Invalid;
    if (r.us == White) {
        for (std::uint64_t b = king_steps(r.strongKing); b; b &= b - 1)
            any |= db[kpk_index(them, Square(__builtin_ctzll(b)), r.weakKing, r.pawn)].result;
        // Seventh-rank pushes are left to decode(), since no record has a pawn on the eighth.
        if (rank_of(r.pawn) < Rank7) {
            Square push = r.pawn + North;
            any |= db[kpk_index(them, r.strongKing, r.weakKing, push)].result;
            // A single push onto a king lands on an Invalid record, but a double push would jump
            // over one, so the middle square is tested here.
            if (rank_of(r.pawn) == Rank2 && push != r.strongKing && push != r.weakKing)
                any |= db[kpk_index(them, r.strongKing, r.weakKing, push + North)].result;
        }
        return any & Win ? Win : any & Unknown ? Unknown : Draw;
    }
    for (std::uint64_t b = king_steps(r.weakKing); b; b &= b - 1)
        any |= db[kpk_index(them, r.strongKing, Square(__builtin_ctzll(b)), r.pawn)].result;
    return any & Draw ? Draw : any & Unknown ? Unknown : Win;
}

} // namespace

int init_kpk_bitbase() {
    std::vector<KpkRecord> db(KpkRecordCount);
    for (int idx = 0; idx < KpkRecordCount; ++idx) db[idx] = decode(idx);

    int passes   = 0;
    bool changed = true;
    while (changed) {
        changed = false;
        ++passes;
        // Updates happen in place, so later records in a pass already see them. A settled record
        // is not revisited, which guarantees an end.
        for (KpkRecord& r : db)
            if (r.result == Unknown && (r.result = classify(db, r)) != Unknown) changed = true;
    }

    // Bits are only OR-ed in below, so a rebuild has to start from zero.
    std::fill(std::begin(KpkBitbase), std::end(KpkBitbase), 0);
    for (int idx = 0; idx < KpkRecordCount; ++idx)
        if (db[idx].result == Win) KpkBitbase[idx >> 5] |= std::uint32_t(1) << (idx & 31);
    return passes;
}

// Index 100 reads bit 4 of word 3. A clear bit covers draws and invalid placements alike.
bool probe_kpk(Square strongKing, Square pawn, Square weakKing, Color us) {
    int idx = kpk_index(us, strongKing, weakKing, pawn);
    return (KpkBitbase[idx >> 5] >> (idx & 31)) & 1;
}

} // namespace Corvane::Eval
