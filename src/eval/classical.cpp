/*
 * Scores a position by hand-set rules and returns the value from the mover's point of view. An
 * Evaluator serves one call: value() probes the material table, hands over to a specialised
 * endgame function when there is one, and otherwise sums terms from White's side, each holding a
 * midgame and an endgame half. initialise() must run for both colours before pieces(), which fills
 * the attack maps, mobility and king-attack counters that the later stages share. A large lead
 * skips some of those stages. Finally winnable() and scale_factor() adjust the sum, and the halves
 * are blended by game phase.
 */
#include "eval/classical.h"

#include <algorithm>
#include <cstdlib>

#include "board/bitboard.h"
#include "board/position.h"
#include "board/psqt.h"
#include "eval/material.h"
#include "eval/pawns.h"

namespace Corvane::Eval {

namespace {

constexpr Score S(int mg, int eg) { return pack_score(mg, eg); }

// a1 is bit 0 and each byte is one rank, so 0x0F in a byte picks files a to d, 0xF0 files e to h
// and 0x3C files c to f.
constexpr Bitboard QueenSideFiles = 0x0F0F0F0F0F0F0F0FULL;
constexpr Bitboard KingSideFiles  = 0xF0F0F0F0F0F0F0F0ULL;
constexpr Bitboard MiddleFiles    = 0x3C3C3C3C3C3C3C3CULL;
constexpr Bitboard CentreSquares  = 0x0000001818000000ULL;

// Indexed by colour, the second mask being the first mirrored top to bottom. LowRankZone is ranks
// 2 and 3 for White and 7 and 6 for Black; OutpostZone is a side's own ranks 4 to 6, HomeZone its
// first five ranks, and SpaceZone files c to f on its ranks 2 to 4.
constexpr Bitboard LowRankZone[ColorCount] = {0x0000000000FFFF00ULL, 0x00FFFF0000000000ULL};
constexpr Bitboard OutpostZone[ColorCount] = {0x0000FFFFFF000000ULL, 0x000000FFFFFF0000ULL};
constexpr Bitboard HomeZone[ColorCount]    = {0x000000FFFFFFFFFFULL, 0xFFFFFFFFFF000000ULL};
constexpr Bitboard SpaceZone[ColorCount]   = {0x000000003C3C3C00ULL, 0x003C3C3C00000000ULL};

constexpr Bitboard FilesAC       = FileABB | FileBBB | FileCBB;
constexpr Bitboard FilesAD       = FilesAC | FileDBB;
constexpr Bitboard FilesCF       = FileCBB | FileDBB | FileEBB | FileFBB;
constexpr Bitboard FilesEH       = FileEBB | FileFBB | FileGBB | FileHBB;
constexpr Bitboard FilesFH       = FileFBB | FileGBB | FileHBB;
// Indexed by the king's file. A king on g1 looks at files e to h, while one on h1 gets only f to
// h.
constexpr Bitboard FlankFiles[8] = {FilesAC, FilesAD, FilesAD, FilesCF,
                                    FilesCF, FilesEH, FilesEH, FilesFH};

// Added when a piece's attacks reach the enemy king ring. king() multiplies the sum by the number
// of attackers, so a knight and a rook with no pawn hits give 2 * (81 + 44) = 250 danger.
constexpr int KingAttackWeights[PieceTypeSlots] = {0, 0, 81, 52, 44, 10};
// [piece kind][more than one safe check square]
constexpr int SafeCheck[PieceTypeSlots][2] = {{},         {},           {803, 1292},
                                              {639, 974}, {1087, 1878}, {759, 1132}};

// The column is the number of mobility squares reached, so a row needs one entry more than the
// piece's longest reach: 9 for a knight, 14 for a bishop, 15 for a rook and 28 for a queen.
constexpr Score MobilityBonus[PieceTypeSlots][28] = {
    {},
    {},
    {S(-62, -79), S(-53, -57), S(-12, -31), S(-3, -17), S(3, 7), S(12, 13), S(21, 16), S(28, 21),
     S(37, 26)},
    {S(-47, -59), S(-20, -25), S(14, -8), S(29, 12), S(39, 21), S(53, 40), S(53, 56), S(60, 58),
     S(62, 65), S(69, 72), S(78, 78), S(83, 87), S(91, 88), S(96, 98)},
    {S(-60, -82), S(-24, -15), S(0, 17), S(3, 43), S(4, 72), S(14, 100), S(20, 102), S(30, 122),
     S(41, 133), S(41, 139), S(41, 153), S(45, 160), S(57, 165), S(58, 170), S(67, 175)},
    {S(-29, -49), S(-16, -29), S(-8, -8),   S(-8, 17),   S(18, 39),   S(25, 54),   S(23, 59),
     S(37, 73),   S(41, 76),   S(54, 95),   S(65, 95),   S(68, 101),  S(69, 124),  S(70, 128),
     S(70, 132),  S(70, 133),  S(71, 136),  S(72, 140),  S(74, 147),  S(76, 149),  S(90, 153),
     S(104, 169), S(105, 171), S(106, 171), S(112, 178), S(114, 185), S(114, 187), S(119, 221)},
};

constexpr Score KnightOutpost                 = S(57, 38);
constexpr Score BishopOutpost                 = S(31, 24);
constexpr Score ReachableOutpost              = S(31, 22);
constexpr Score UncontestedOutpost            = S(1, 10);
constexpr Score MinorBehindPawn               = S(18, 3);
constexpr Score KingProtector[PieceTypeSlots] = {0, 0, S(8, 9), S(6, 9)};
constexpr Score BishopPawns[4]                = {S(3, 8), S(3, 9), S(2, 8), S(3, 8)};
constexpr Score BishopXRayPawns               = S(4, 5);
constexpr Score LongDiagonalBishop            = S(45, 0);
constexpr Score BishopOnKingRing              = S(24, 0);
constexpr Score RookOnKingRing                = S(16, 0);
constexpr Score RookOnSemiOpenFile            = S(19, 6);
constexpr Score RookOnOpenFile                = S(47, 26);
constexpr Score RookOnClosedFile              = S(10, 5);
constexpr Score TrappedRook                   = S(55, 13);
constexpr Score WeakQueen                     = S(56, 15);
constexpr Score CorneredBishop                = S(150, 150);
constexpr Score CorneredBishopBlocked         = S(200, 200);
constexpr Score PawnlessFlank                 = S(17, 95);
constexpr Score FlankAttacks                  = S(8, 0);

constexpr Score PassedRank[8] = {S(0, 0),   S(7, 27),    S(16, 32),   S(17, 40),
                                 S(64, 71), S(170, 174), S(278, 262), S(0, 0)};
constexpr Score PassedFile    = S(11, 8);

constexpr Score ThreatByMinor[PieceTypeSlots] = {0,         S(5, 32),   S(55, 41),
                                                 S(77, 56), S(89, 119), S(79, 162)};
constexpr Score ThreatByRook[PieceTypeSlots]  = {0,         S(3, 44), S(37, 68),
                                                 S(42, 60), S(0, 39), S(58, 43)};
constexpr Score ThreatByKing                  = S(24, 89);
constexpr Score Hanging                       = S(69, 36);
constexpr Score WeakQueenProtection           = S(14, 0);
constexpr Score RestrictedPiece               = S(7, 7);
constexpr Score ThreatBySafePawn              = S(173, 94);
constexpr Score ThreatByPawnPush              = S(48, 39);
constexpr Score KnightOnQueen                 = S(16, 11);
constexpr Score SliderOnQueen                 = S(60, 18);

constexpr Value SideToMoveBonus = 28;
// Limits on the average of the two halves, before a 64th of the non-pawn material is added. With
// 6400 of pieces on the board they become 1665 and 1202.
constexpr Value LazyThreshold1  = 1565;
constexpr Value LazyThreshold2  = 1102;
// Compared with the pieces of both sides at midgame values. The full starting set comes to 16604
// and loses 5076 with both queens, leaving 11528, so a queen trade alone already switches the
// space term off.
constexpr Value SpaceThreshold  = 11551;

inline Score add(Score a, Score b) { return score_add(a, b); }
inline Score sub(Score a, Score b) { return score_sub(a, b); }
inline Score mul(Score a, int n) { return score_mul(a, n); }

int edge_distance(int x) { return std::min(x, 7 - x); }
int sign_of(int x) { return (x > 0) - (x < 0); }

// Trace is a compile-time switch. The false version gets a null trace pointer, so code that
// touches trace must stay inside if constexpr (Trace).
template <bool Trace> class Evaluator {
public:
    Evaluator(const Position& p, ThreadData& data, EvalTrace* t) : pos(p), td(data), trace(t) {}
    Value value();

private:
    template <Color Us> void initialise();
    template <Color Us, PieceType Pt> Score pieces();
    template <Color Us> Score king() const;
    template <Color Us> Score threats() const;
    template <Color Us> Score passed() const;
    template <Color Us> Score space() const;
    Score winnable(Score score);
    int scale_factor(Value eg) const;

    void record(int term, Color c, Score s) const {
        if constexpr (Trace) trace->scores[term][c] = s;
    }
    void record_pair(int term, Score white, Score black) const {
        record(term, White, white);
        record(term, Black, black);
    }

    const Position& pos;
    ThreadData& td;
    EvalTrace* trace;
    MaterialEntry* me = nullptr;
    PawnEntry* pe     = nullptr;
    // The area, the attack maps, the rings and the counters have no initial value. Code that can
    // run after the first lazy exit must not read them, because initialise() has not run then.
    Bitboard mobilityArea[ColorCount];
    // Starts at zero because pieces() adds to it, and because the trace reports it even when
    // pieces() was skipped.
    Score mobility[ColorCount] = {ZeroScore, ZeroScore};
    Bitboard attackedBy[ColorCount][PieceTypeSlots];
    Bitboard attackedBy2[ColorCount];
    Bitboard kingRing[ColorCount];
    // These three counters are indexed by the attacking colour, not by the colour of the king
    // under attack.
    int kingAttackersCount[ColorCount];
    int kingAttackersWeight[ColorCount];
    int kingAttacksCount[ColorCount];
    int winnableMg = 0;
};

// Sets up the maps of Us but also resets the king-attack counters of Them, since those describe
// attacks on our king. pieces() for one colour therefore depends on both initialise() calls.
template <bool Trace> template <Color Us> void Evaluator<Trace>::initialise() {
    constexpr Color Them     = opposite(Us);
    constexpr Direction Down = -pawn_push(Us);

    Square ksq        = pos.king_square(Us);
    Bitboard dblPawn  = pawn_double_attacks_bb<Us>(pos.pieces_of(Us, Pawn));
    Bitboard lowPawns = pos.pieces_of(Us, Pawn) & (LowRankZone[Us] | shift<Down>(pos.pieces()));

    // Besides the low or blocked pawns, this leaves out our king and queen, the blockers of our
    // king and squares hit by enemy pawns. Our other pieces stay in, so guarding a rook counts as
    // mobility.
    mobilityArea[Us] = ~(lowPawns | pos.pieces_of(Us, King, Queen) | pos.blockers_for_king(Us) |
                         pe->pawn_attacks[Them]);

    for (PieceType pt = Knight; pt <= Queen; ++pt) attackedBy[Us][pt] = 0;
    attackedBy[Us][King]      = attacks_of<King>(ksq);
    attackedBy[Us][Pawn]      = pe->pawn_attacks[Us];
    attackedBy[Us][AllPieces] = attackedBy[Us][King] | attackedBy[Us][Pawn];
    attackedBy2[Us]           = dblPawn | (attackedBy[Us][King] & attackedBy[Us][Pawn]);

    // Pulling the centre in from the edge keeps the ring a full three by three block: a king on h1
    // is treated as if on g2, and its ring spans f1 to h3.
    Square centre = make_square(std::clamp(file_of(ksq), File(FileB), File(FileG)),
                                std::clamp(rank_of(ksq), Rank(Rank2), Rank(Rank7)));
    Bitboard ring = square_bb(centre) | attacks_of<King>(centre);

    // Counts ring squares hit by enemy pawns, not the pawns themselves, and uses the full ring.
    // Squares covered by two of our pawns are dropped only from kingRing below. Pawns raise the
    // count but add no weight.
    kingAttackersCount[Them]  = popcount(ring & pe->pawn_attacks[Them]);
    kingAttackersWeight[Them] = kingAttacksCount[Them] = 0;
    kingRing[Us]                                       = ring & ~dblPawn;
}

// Besides returning a score, this adds to mobility, the attack maps and the king-attack counters.
// It must run exactly once per colour and type, or mobility and the counters come out wrong.
template <bool Trace> template <Color Us, PieceType Pt> Score Evaluator<Trace>::pieces() {
    constexpr Color Them     = opposite(Us);
    constexpr Direction Down = -pawn_push(Us);

    Square ksq     = pos.king_square(Us);
    Bitboard pawns = pos.pieces(Pawn);
    Score score    = ZeroScore;

    for (Bitboard bb = pos.pieces_of(Us, Pt); bb;) {
        Square s = pop_lsb(bb);

        // Bishops look through the queens of both colours, and rooks through those and our own
        // rooks, so batteries count: with our rooks on d1 and d2, the one on d1 still reaches up
        // the file.
        Bitboard b =
            Pt == Bishop ? attacks_of<Bishop>(s, pos.pieces() ^ pos.pieces(Queen))
            : Pt == Rook
                ? attacks_of<Rook>(s, pos.pieces() ^ pos.pieces(Queen) ^ pos.pieces_of(Us, Rook))
                : attacks_of<Pt>(s, pos.pieces());

        // A piece shielding our king keeps just the attacks along the line through the king,
        // because leaving that line would expose it.
        if (pos.blockers_for_king(Us) & square_bb(s)) b &= line_bb(ksq, s);

        // Has to come before the two updates below. The overlap with what was attacked so far
        // gives the doubly attacked squares; merging b first would mark its whole reach as
        // attacked twice.
        attackedBy2[Us] |= attackedBy[Us][AllPieces] & b;
        attackedBy[Us][Pt] |= b;
        attackedBy[Us][AllPieces] |= b;

        // kingAttacksCount uses the squares next to the king rather than the ring, so a counted
        // attacker may add nothing to it. The branches below reward a rook on a ring file, or a
        // bishop aimed at the ring past everything but pawns, without counting them as attackers.
        if (b & kingRing[Them]) {
            kingAttackersCount[Us]++;
            kingAttackersWeight[Us] += KingAttackWeights[Pt];
            kingAttacksCount[Us] += popcount(b & attackedBy[Them][King]);
        } else if (Pt == Rook && (file_bb_of(s) & kingRing[Them]))
            score = add(score, RookOnKingRing);
        else if (Pt == Bishop && (attacks_of<Bishop>(s, pawns) & kingRing[Them]))
            score = add(score, BishopOnKingRing);

        int mob      = popcount(b & mobilityArea[Us]);
        mobility[Us] = add(mobility[Us], MobilityBonus[Pt][mob]);

        if constexpr (Pt == Knight || Pt == Bishop) {
            // An outpost lies in the zone, is guarded by our pawn or sits right behind a pawn of
            // either colour, and is outside the enemy's pawn attack span.
            Bitboard outposts = OutpostZone[Us] & (attackedBy[Us][Pawn] | shift<Down>(pawns)) &
                                ~pe->pawn_attacks_span[Them];
            bool onOutpost = outposts & square_bb(s);

            if constexpr (Pt == Knight) {
                Bitboard targets = pos.pieces_of(Them) & ~pawns;
                Bitboard half    = file_of(s) <= FileD ? QueenSideFiles : KingSideFiles;
                bool edgeFile    = square_bb(s) & (FileABB | FileBBB | FileGBB | FileHBB);
                // A knight on a wing outpost with nothing to fight gets paid by the pawns there.
                if (onOutpost && edgeFile && !(b & targets) && !more_than_one(targets & half))
                    score = add(score, mul(UncontestedOutpost, popcount(pawns & half)));
                else if (onOutpost)
                    score = add(score, KnightOutpost);
                else if (b & outposts & ~pos.pieces_of(Us))
                    score = add(score, ReachableOutpost);
            } else if (onOutpost)
                score = add(score, BishopOutpost);

            if (shift<Down>(pawns) & square_bb(s)) score = add(score, MinorBehindPawn);

            // Grows with the distance to our own king: a bishop five king steps away loses 5 *
            // S(6, 9) = S(30, 45).
            score = sub(score, mul(KingProtector[Pt], distance(s, ksq)));

            if constexpr (Pt == Bishop) {
                Bitboard ourPawns   = pos.pieces_of(Us, Pawn);
                Bitboard blockedOwn = ourPawns & shift<Down>(pos.pieces());
                Bitboard sameColour =
                    (DarkSquaresBB & square_bb(s)) ? DarkSquaresBB : ~DarkSquaresBB;
                // One for a bishop that no pawn guards, plus one per blocked pawn of ours on files
                // c to f; at zero the penalty vanishes. An unguarded bishop on the d-file with
                // four of our pawns on its colour and two blocked ones pays 4 * 3 = 12 times S(3,
                // 8), or S(36, 96).
                int factor =
                    !(attackedBy[Us][Pawn] & square_bb(s)) + popcount(blockedOwn & MiddleFiles);
                score = sub(score, mul(BishopPawns[edge_distance(file_of(s))],
                                       popcount(ourPawns & sameColour) * factor));

                // No occupancy is passed here, so enemy pawns on the diagonals count even when
                // other pieces stand in between.
                score = sub(score, mul(BishopXRayPawns, popcount(attacks_of<Bishop>(s) &
                                                                 pos.pieces_of(Them, Pawn))));

                // Pawns are the sole blockers here. A bishop on b2 sees d4 and e5 and earns the
                // bonus, but a pawn on d4 hides e5 and leaves one centre square, which is not
                // enough.
                if (more_than_one(attacks_of<Bishop>(s, pawns) & CentreSquares))
                    score = add(score, LongDiagonalBishop);

                // A Chess960 bishop in its corner behind its own pawn may never come out.
                if (pos.is_chess960() &&
                    (s == relative_square(Us, SqA1) || s == relative_square(Us, SqH1))) {
                    Square d = s + pawn_push(Us) + (file_of(s) == FileA ? East : West);
                    if (pos.piece_on(d) == make_piece(Us, Pawn))
                        score = sub(score, !pos.empty(d + pawn_push(Us)) ? CorneredBishopBlocked
                                                                         : CorneredBishop);
                }
            }
        }

        if constexpr (Pt == Rook) {
            Bitboard file = file_bb_of(s);
            if (!(pos.pieces_of(Us, Pawn) & file))
                score = add(score,
                            pos.pieces_of(Them, Pawn) & file ? RookOnSemiOpenFile : RookOnOpenFile);
            else {
                if (pos.pieces_of(Us, Pawn) & shift<Down>(pos.pieces()) & file)
                    score = sub(score, RookOnClosedFile);
                // Hemmed in by its own uncastled king.
                if (mob <= 3) {
                    File kf = file_of(ksq);
                    // Matches a rook between its king and the nearer edge: with the king on g1, a
                    // rook on h1 compares false with false, while one on a1 compares false with
                    // true. Without castling rights the penalty doubles.
                    if ((kf < FileE) == (file_of(s) < kf))
                        score = sub(score, mul(TrappedRook, 1 + !pos.castling_rights(Us)));
                }
            }
        }

        if constexpr (Pt == Queen) {
            Bitboard queenPinners;
            if (pos.slider_blockers(pos.pieces_of(Them, Rook, Bishop), s, queenPinners))
                score = sub(score, WeakQueen);
        }
    }
    record(Pt, Us, score);
    return score;
}

// Starts from the pawn entry's king safety and turns the attacks on our king into one danger
// number. It reads the maps, counters and mobility of both colours, so the pieces() calls for both
// must be finished.
template <bool Trace> template <Color Us> Score Evaluator<Trace>::king() const {
    constexpr Color Them = opposite(Us);

    Square ksq  = pos.king_square(Us);
    Score score = king_safety(*pe, pos, Us);

    // Weak squares are attacked by the enemy and not covered twice by us, with at most our king or
    // queen as the lone defender.
    Bitboard weak = attackedBy[Them][AllPieces] & ~attackedBy2[Us] &
                    (~attackedBy[Us][AllPieces] | attackedBy[Us][King] | attackedBy[Us][Queen]);
    // A checking square is safe for the enemy when we do not cover it, or when it is weak and the
    // enemy attacks it twice, so that a capture by our king or queen can be answered.
    Bitboard safe =
        ~pos.pieces_of(Them) & (~attackedBy[Us][AllPieces] | (weak & attackedBy2[Them]));

    // Our queen is lifted off, so the lines from the king run on through it and checks from beyond
    // it are counted.
    Bitboard occupied = pos.pieces() ^ pos.pieces_of(Us, Queen);
    Bitboard lines    = attacks_of<Rook>(ksq, occupied);
    Bitboard diags    = attacks_of<Bishop>(ksq, occupied);

    int danger            = 0;
    Bitboard unsafeChecks = 0;

    // Order matters from here. Safe rook checks are taken out of the queen's squares, and the
    // queen's out of the bishop's, so one square is not charged twice among them. Where a rook,
    // bishop or knight has no safe check, its remaining ones go to unsafeChecks.
    Bitboard rookChecks = lines & attackedBy[Them][Rook] & safe;
    if (rookChecks)
        danger += SafeCheck[Rook][more_than_one(rookChecks)];
    else
        unsafeChecks |= lines & attackedBy[Them][Rook];

    Bitboard queenChecks =
        (lines | diags) & attackedBy[Them][Queen] & safe & ~attackedBy[Us][Queen] & ~rookChecks;
    if (queenChecks) danger += SafeCheck[Queen][more_than_one(queenChecks)];

    Bitboard bishopChecks = diags & attackedBy[Them][Bishop] & safe & ~queenChecks;
    if (bishopChecks)
        danger += SafeCheck[Bishop][more_than_one(bishopChecks)];
    else
        unsafeChecks |= diags & attackedBy[Them][Bishop];

    Bitboard knightChecks = attacks_of<Knight>(ksq) & attackedBy[Them][Knight];
    if (knightChecks & safe)
        danger += SafeCheck[Knight][more_than_one(knightChecks & safe)];
    else
        unsafeChecks |= knightChecks;

    Bitboard flank    = FlankFiles[file_of(ksq)] & HomeZone[Us];
    Bitboard attacked = attackedBy[Them][AllPieces] & flank;
    int flankAttack   = popcount(attacked) + popcount(attacked & attackedBy2[Them]);
    int flankDefense  = popcount(attackedBy[Us][AllPieces] & flank);

    // Count times weight makes several attackers far worse than one. Enemy flank pressure grows
    // with its square: 12 adds 3 * 144 / 8 = 54. A missing enemy queen, a knight covering squares
    // beside our king, good shelter and flank cover all lower the total.
    danger += kingAttackersCount[Them] * kingAttackersWeight[Them] +
              183 * popcount(kingRing[Us] & weak) + 148 * popcount(unsafeChecks) +
              98 * popcount(pos.blockers_for_king(Us)) + 69 * kingAttacksCount[Them] +
              3 * flankAttack * flankAttack / 8 + score_mg(sub(mobility[Them], mobility[Us])) -
              873 * !pos.count(Them, Queen) -
              100 * bool(attackedBy[Us][Knight] & attackedBy[Us][King]) - 6 * score_mg(score) / 8 -
              4 * flankDefense + 37;

    // The test also keeps a negative danger from becoming a penalty when squared. A danger of 800
    // costs 640000 / 4096 = 156 in the midgame half and 800 / 16 = 50 in the endgame half.
    if (danger > 100) score = sub(score, S(danger * danger / 4096, danger / 16));

    if (!(pos.pieces(Pawn) & FlankFiles[file_of(ksq)])) score = sub(score, PawnlessFlank);

    score = sub(score, mul(FlankAttacks, flankAttack));

    record(King, Us, score);
    return score;
}

template <bool Trace> template <Color Us> Score Evaluator<Trace>::passed() const {
    constexpr Color Them     = opposite(Us);
    constexpr Direction Up   = pawn_push(Us);
    constexpr Direction Down = -Up;

    Square ourKing = pos.king_square(Us), theirKing = pos.king_square(Them);
    Bitboard b              = pe->passed_pawns[Us];
    Bitboard blockedPassers = b & shift<Down>(pos.pieces_of(Them, Pawn));
    if (blockedPassers) {
        // A blocked passer only counts when a pawn beside it could come up in support.
        Bitboard helpers = shift<Up>(pos.pieces_of(Us, Pawn)) & ~pos.pieces_of(Them) &
                           (~attackedBy2[Them] | attackedBy[Us][AllPieces]);
        // Helpers are squares one step ahead of our pawns, so the sideways shifts keep a blocked
        // passer when a neighbour can come level with it: one on d5 facing a pawn on d6 stays if a
        // pawn on c4 can go to c5.
        b &= ~blockedPassers | shift<West>(helpers) | shift<East>(helpers);
    }

    Score score = ZeroScore;
    while (b) {
        Square s    = pop_lsb(b);
        int r       = relative_rank_of(Us, s);
        Score bonus = PassedRank[r];

        if (r >= Rank4) {
            // Ranks count from 0, so the weight is 2, 7, 12 and 17 from the fourth to the seventh
            // rank.
            int w          = 5 * r - 13;
            Square blockSq = s + Up;

            // Distances are capped at 5. On the sixth rank, with the enemy king five steps from
            // the block square and ours one, the endgame half gains (95 / 4 - 2) * 12 = 21 * 12 =
            // 252.
            bonus = add(bonus, S(0, (19 * std::min(distance(theirKing, blockSq), 5) / 4 -
                                     2 * std::min(distance(ourKing, blockSq), 5)) *
                                        w));
            // Left out on the seventh rank, where the square beyond the block square would be off
            // the board.
            if (r != Rank7)
                bonus = sub(bonus, S(0, std::min(distance(ourKing, blockSq + Up), 5) * w));

            if (pos.empty(blockSq)) {
                Bitboard toQueen = forward_file_bb(Us, s);
                Bitboard unsafe  = passed_pawn_span(Us, s);
                Bitboard behind  = forward_file_bb(Them, s) & pos.pieces(Rook, Queen);

                // An enemy rook or queen behind the pawn leaves its whole span unsafe; otherwise
                // just the squares the enemy attacks or occupies stay in.
                if (!(pos.pieces_of(Them) & behind))
                    unsafe &= attackedBy[Them][AllPieces] | pos.pieces_of(Them);

                // Tested from best to worst, so the first match gives the largest k. With nothing
                // unsafe and the support bonus below, a pawn on the sixth rank gains (36 + 5) * 12
                // = 492 in both halves.
                int k = !unsafe                             ? 36
                        : !(unsafe & ~attackedBy[Us][Pawn]) ? 30
                        : !(unsafe & toQueen)               ? 17
                        : !(unsafe & square_bb(blockSq))    ? 7
                                                            : 0;
                if ((pos.pieces_of(Us) & behind) ||
                    (attackedBy[Us][AllPieces] & square_bb(blockSq)))
                    k += 5;
                bonus = add(bonus, S(k * w, k * w));
            }
        }
        score = add(score, sub(bonus, mul(PassedFile, edge_distance(file_of(s)))));
    }
    record(PassedTerm, Us, score);
    return score;
}

template <bool Trace> template <Color Us> Score Evaluator<Trace>::threats() const {
    constexpr Color Them     = opposite(Us);
    constexpr Direction Up   = pawn_push(Us);
    constexpr Bitboard Rank3 = Us == White ? Rank3BB : Rank6BB;

    Bitboard nonPawnEnemies = pos.pieces_of(Them) & ~pos.pieces(Pawn);
    // A square is strong when an enemy pawn covers it, or when the enemy attacks it twice and we
    // do not. An enemy knight guarded by a pawn is thus defended, not weak: our minors earn a
    // bonus for hitting it, our rooks none.
    Bitboard strong         = attackedBy[Them][Pawn] | (attackedBy2[Them] & ~attackedBy2[Us]);
    Bitboard defended       = nonPawnEnemies & strong;
    Bitboard weak           = pos.pieces_of(Them) & ~strong & attackedBy[Us][AllPieces];
    Score score             = ZeroScore;

    if (defended | weak) {
        for (Bitboard b = (defended | weak) & (attackedBy[Us][Knight] | attackedBy[Us][Bishop]); b;)
            score = add(score, ThreatByMinor[type_of(pos.piece_on(pop_lsb(b)))]);
        for (Bitboard b = weak & attackedBy[Us][Rook]; b;)
            score = add(score, ThreatByRook[type_of(pos.piece_on(pop_lsb(b)))]);
        if (weak & attackedBy[Us][King]) score = add(score, ThreatByKing);

        // A weak unit hangs when nothing guards it, or when it is not a pawn and we attack it
        // twice.
        Bitboard hanging = ~attackedBy[Them][AllPieces] | (nonPawnEnemies & attackedBy2[Us]);
        score            = add(score, mul(Hanging, popcount(weak & hanging)));
        score = add(score, mul(WeakQueenProtection, popcount(weak & attackedBy[Them][Queen])));
    }

    Bitboard restricted = attackedBy[Them][AllPieces] & ~strong & attackedBy[Us][AllPieces];
    score               = add(score, mul(RestrictedPiece, popcount(restricted)));

    Bitboard safe = ~attackedBy[Them][AllPieces] | attackedBy[Us][AllPieces];
    Bitboard b    = pawn_attacks_bb<Us>(pos.pieces_of(Us, Pawn) & safe) & nonPawnEnemies;
    score         = add(score, mul(ThreatBySafePawn, popcount(b)));

    b = shift<Up>(pos.pieces_of(Us, Pawn)) & ~pos.pieces();
    // The second step is open to pawns whose first step reached our third rank, which means those
    // on their starting squares. Masking with the occupied squares in both lines stops a pawn from
    // jumping over a piece.
    b |= shift<Up>(b & Rank3) & ~pos.pieces();
    b &= ~attackedBy[Them][Pawn] & safe;
    b     = pawn_attacks_bb<Us>(b) & nonPawnEnemies;
    score = add(score, mul(ThreatByPawnPush, popcount(b)));

    if (pos.count(Them, Queen) == 1) {
        int mult       = pos.count(Us, Queen) == 0 ? 2 : 1;
        Square q       = lsb(pos.pieces_of(Them, Queen));
        Bitboard safeQ = mobilityArea[Us] & ~pos.pieces_of(Us, Pawn) & ~strong;

        b     = attackedBy[Us][Knight] & attacks_of<Knight>(q);
        score = add(score, mul(KnightOnQueen, popcount(b & safeQ) * mult));

        b = (attackedBy[Us][Bishop] & attacks_of<Bishop>(q, pos.pieces())) |
            (attackedBy[Us][Rook] & attacks_of<Rook>(q, pos.pieces()));
        // The slider is itself one attacker of the square, so attackedBy2 asks for a second unit
        // of ours to back it up.
        score = add(score, mul(SliderOnQueen, popcount(b & safeQ & attackedBy2[Us]) * mult));
    }
    record(ThreatTerm, Us, score);
    return score;
}

template <bool Trace> template <Color Us> Score Evaluator<Trace>::space() const {
    constexpr Color Them     = opposite(Us);
    constexpr Direction Down = -pawn_push(Us);

    // Leaves before record(), so the trace entry for space keeps whatever the caller put there.
    if (pos.non_pawn_material() < SpaceThreshold) return ZeroScore;

    Bitboard safe   = SpaceZone[Us] & ~pos.pieces_of(Us, Pawn) & ~attackedBy[Them][Pawn];
    Bitboard behind = pos.pieces_of(Us, Pawn);
    behind |= shift<Down>(behind);
    // The two shifts together cover our pawns and the three squares behind them: a White pawn on
    // e4 gives e4 and e3, then e2 and e1.
    behind |= shift<Down + Down>(behind);

    int bonus   = popcount(safe) + popcount(behind & safe & ~attackedBy[Them][AllPieces]);
    // The weight is squared. With 14 men and 5 blocked pawns it is 14 - 3 + 5 = 16, and a bonus of
    // 10 then yields 10 * 256 / 16 = 160.
    int weight  = pos.count_all(Us) - 3 + std::min(pe->blocked_count, 9);
    Score score = S(bonus * weight * weight / 16, 0);
    record(SpaceTerm, Us, score);
    return score;
}

// Shrinks both halves towards zero when the position looks hard to win, never past it.
template <bool Trace> Score Evaluator<Trace>::winnable(Score score) {
    Square wk = pos.king_square(White), bk = pos.king_square(Black);
    // An advance by either king raises this: kings on e1 and e8 give 0 + (0 - 7) = -7.
    int outflanking = std::abs(file_of(wk) - file_of(bk)) + (rank_of(wk) - rank_of(bk));

    Bitboard pawns        = pos.pieces(Pawn);
    bool bothFlanks       = (pawns & QueenSideFiles) && (pawns & KingSideFiles);
    bool almostUnwinnable = outflanking < 0 && !bothFlanks;
    bool infiltration     = rank_of(wk) > Rank4 || rank_of(bk) < Rank5;

    int complexity = 9 * pe->passed_count() + 12 * popcount(pawns) + 9 * outflanking +
                     21 * bothFlanks + 24 * infiltration + 51 * !pos.non_pawn_material() -
                     43 * almostUnwinnable - 110;

    Value mg = score_mg(score), eg = score_eg(score);
    // The midgame half can only shrink, and does so once complexity is below -50; the endgame half
    // also grows when complexity is positive. With eg = 60, a complexity of -100 is held at -60
    // and leaves 0. With eg = 200, a complexity of -40 leaves 160 and mg is untouched.
    int u = sign_of(mg) * std::clamp(complexity + 50, -std::abs(mg), 0);
    int v = sign_of(eg) * std::max(complexity, -std::abs(eg));
    mg += u;
    eg += v;

    winnableMg = u;
    return S(mg, eg);
}

template <bool Trace> int Evaluator<Trace>::scale_factor(Value eg) const {
    Color strong = eg > 0 ? White : Black;
    Color weak   = opposite(strong);
    int sf       = me->scale_factor(pos, strong);
    // A verdict from the material entry is final; the rules below refine just the normal case.
    if (sf != ScaleNormal) return sf;

    Bitboard pawns       = pos.pieces(Pawn);
    bool bothFlanks      = (pawns & QueenSideFiles) && (pawns & KingSideFiles);
    Bitboard strongPawns = pos.pieces_of(strong, Pawn);
    Bitboard bishops     = pos.pieces(Bishop);

    // With one bishop each, both colour tests hold only when the bishops stand on opposite
    // colours. If pawns are all that is left besides, the factor depends on the stronger side's
    // passers, otherwise on its number of men.
    if (pos.count(White, Bishop) == 1 && pos.count(Black, Bishop) == 1 &&
        bool(bishops & DarkSquaresBB) && bool(bishops & ~DarkSquaresBB)) {
        if (pos.non_pawn_material(White) == BishopValueMg &&
            pos.non_pawn_material(Black) == BishopValueMg)
            sf = 18 + 4 * popcount(pe->passed_pawns[strong]);
        else
            sf = 22 + 3 * pos.count_all(strong);
    } else if (pos.non_pawn_material(White) == RookValueMg &&
               pos.non_pawn_material(Black) == RookValueMg &&
               pos.count(strong, Pawn) - pos.count(weak, Pawn) <= 1 &&
               bool(KingSideFiles & strongPawns) != bool(QueenSideFiles & strongPawns) &&
               (attacks_of<King>(pos.king_square(weak)) & pos.pieces_of(weak, Pawn)))
        sf = 36;
    else if (pos.count(WhiteQueen) + pos.count(BlackQueen) == 1) {
        // With a single queen on the board, each minor piece of the side without it adds 3, so two
        // minors give 43.
        Color without = pos.count(White, Queen) ? Black : White;
        sf            = 37 + 3 * (pos.count(without, Knight) + pos.count(without, Bishop));
    } else
        sf = std::min(sf, 36 + 7 * pos.count(strong, Pawn)) - 4 * !bothFlanks;

    return sf - 4 * !bothFlanks;
}

template <bool Trace> Value Evaluator<Trace>::value() {
    me = probe_material(pos, td.materialTable);
    // Returned as it is: contempt, rounding and the side-to-move bonus are not added, and nothing
    // is traced.
    if (me->has_evaluation_function()) return me->evaluate_specialised(pos);

    Score score = add(add(pos.psq_score(), me->imbalance), td.contempt);
    pe          = probe_pawns(pos, td.pawnTable);
    score       = add(score, sub(pe->pawn_score(White), pe->pawn_score(Black)));

    Value npm = pos.non_pawn_material();
    // Captures score by reference, so the second test sees the terms added since the first.
    auto lazy = [&](Value threshold) {
        return std::abs(score_mg(score) + score_eg(score)) / 2 > threshold + npm / 64;
    };

    if (!lazy(LazyThreshold1)) {
        initialise<White>();
        initialise<Black>();

        // The two calls inside sub() may run in either order. That works because pieces() reads
        // nothing of the other colour beyond what initialise() set.
        score = add(score, sub(pieces<White, Knight>(), pieces<Black, Knight>()));
        score = add(score, sub(pieces<White, Bishop>(), pieces<Black, Bishop>()));
        score = add(score, sub(pieces<White, Rook>(), pieces<Black, Rook>()));
        score = add(score, sub(pieces<White, Queen>(), pieces<Black, Queen>()));
        score = add(score, sub(mobility[White], mobility[Black]));

        score = add(score, sub(king<White>(), king<Black>()));
        score = add(score, sub(passed<White>(), passed<Black>()));

        if (!lazy(LazyThreshold2)) {
            score = add(score, sub(threats<White>(), threats<Black>()));
            score = add(score, sub(space<White>(), space<Black>()));
        }
    }

    // Reached after a lazy exit too, so winnable() and scale_factor() rely on the position and the
    // material and pawn entries, not on the attack maps.
    Score corrected = winnable(score);
    Value mg = score_mg(corrected), eg = score_eg(corrected);
    int sf    = scale_factor(eg);
    int phase = me->phase;

    Value v = mg * phase + eg * (MidgamePhase - phase) * sf / ScaleNormal;
    v /= MidgamePhase;
    // Drops to a multiple of 16 towards zero, alike for both signs. A v of 137 becomes 128, which
    // returns 156 with White to move and -128 + 28 = -100 with Black to move.
    v = (v / 16) * 16;

    if constexpr (Trace) {
        record_pair(MaterialTerm, pos.psq_score(), ZeroScore);
        record_pair(ImbalanceTerm, me->imbalance, ZeroScore);
        record_pair(Pawn, pe->pawn_score(White), pe->pawn_score(Black));
        record_pair(MobilityTerm, mobility[White], mobility[Black]);
        // The endgame part shows winnable() and the scale factor together, measured against the
        // sum before either. Contempt has no entry of its own and shows up just in the total.
        record_pair(WinnableTerm, S(winnableMg, eg * sf / ScaleNormal - score_eg(score)),
                    ZeroScore);
        trace->scaleFactor = sf;
        record_pair(TotalTerm, S(mg, eg * sf / ScaleNormal), ZeroScore);
    }

    return (pos.side_to_move() == White ? v : -v) + SideToMoveBonus;
}

} // namespace

Value evaluate_classical(const Position& pos, ThreadData& td) {
    return Evaluator<false>(pos, td, nullptr).value();
}

Value evaluate_classical_traced(const Position& pos, ThreadData& td, EvalTrace& trace) {
    return Evaluator<true>(pos, td, &trace).value();
}

} // namespace Corvane::Eval
