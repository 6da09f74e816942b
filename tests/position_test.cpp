#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "board/fen_text.h"
#include "board/move_text.h"
#include "board/movegen.h"
#include "board/network_switch.h"
#include "board/position.h"

using namespace Corvane;

namespace {

class PositionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { init_board_tables(); }

    Position& set(const std::string& fen, bool chess960 = false) {
        pos->set_from_fen(fen, chess960, &root);
        return *pos;
    }
    Move move(const std::string& text) {
        Move m = text_to_move(*pos, text);
        EXPECT_NE(m, NoMove) << text << " in " << pos->to_fen();
        return m;
    }
    // Plays moves in coordinate text into fresh records.
    void play(std::initializer_list<const char*> moves) {
        for (const char* text : moves) {
            history.emplace_back();
            pos->make_move(move(text), history.back());
        }
    }

    std::unique_ptr<Position> pos = std::make_unique<Position>();
    PositionState root;
    StateHistory history;
};

struct Rng {
    std::uint64_t s;
    std::uint64_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
};

} // namespace

TEST_F(PositionTest, FenRoundTripAndDoubleFlip) {
    const char* fens[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10",
        "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
        "rnbqkbnr/pppp1ppp/8/8/3Pp3/8/PPP1PPPP/RNBQKBNR b Kq d3 0 3",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 37 60",
        "4k3/8/8/8/8/8/8/4K2R b K - 5 40",
    };
    for (const char* fen : fens) {
        set(fen);
        EXPECT_EQ(pos->to_fen(), fen);
        pos->flip();
        EXPECT_NE(pos->to_fen(), fen);
        EXPECT_TRUE(pos->is_consistent());
        pos->flip();
        EXPECT_EQ(pos->to_fen(), fen);
    }
    for (const char* fen : {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9",
                            "1r4kr/p1pppp1p/8/8/8/8/P1PPPP1P/1R4KR b Hb - 0 1"}) {
        set(fen, true);
        EXPECT_EQ(pos->to_fen(), fen);
        pos->flip();
        pos->flip();
        EXPECT_EQ(pos->to_fen(), fen);
    }
    set("rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3");
    pos->flip();
    EXPECT_EQ(pos->to_fen(), "rnbqkbnr/pppp1ppp/8/8/3PpP2/8/PPP1P1PP/RNBQKBNR b KQkq f3 0 3");
}

TEST_F(PositionTest, Chess960CastlingLettersAreRookFiles) {
    set("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", true);
    EXPECT_EQ(pos->to_fen(), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1");
    // K and Q take the outermost rooks.
    set("1r1k1rr1/8/8/8/8/8/8/RR1K2R1 w KQk - 0 1", true);
    EXPECT_EQ(pos->castling_rook_square(WhiteKingSide), SqG1);
    EXPECT_EQ(pos->castling_rook_square(WhiteQueenSide), SqA1);
    EXPECT_EQ(pos->castling_rook_square(BlackKingSide), SqG8);
    EXPECT_EQ(pos->to_fen(), "1r1k1rr1/8/8/8/8/8/8/RR1K2R1 w GAg - 0 1");
    set("1r1k1rr1/8/8/8/8/8/8/RR1K2R1 w Bfb - 0 1", true);
    EXPECT_EQ(pos->castling_rook_square(WhiteQueenSide), SqB1);
    EXPECT_EQ(pos->castling_rook_square(BlackKingSide), SqF8);
    EXPECT_EQ(pos->castling_rook_square(BlackQueenSide), SqB8);
    EXPECT_EQ(pos->to_fen(), "1r1k1rr1/8/8/8/8/8/8/RR1K2R1 w Bfb - 0 1");
}

TEST_F(PositionTest, CastlingLettersWithoutTheirRookAreIgnored) {
    // A right with no rook to move would corrupt the board when castling.
    set("4k3/8/8/8/8/8/8/4K3 w KQkqAH - 0 1", true);
    EXPECT_EQ(pos->castling_rights(), NoCastling);
    set("4k2r/8/8/8/8/8/8/R3K3 w Hk - 0 1", true);
    EXPECT_EQ(pos->castling_rights(), BlackKingSide);
}

TEST_F(PositionTest, EnPassantSquareNeedsAPossibleCapture) {
    const struct {
        const char* fen;
        Square expected;
    } cases[] = {
        {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", SqF6},
        {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3", SqD6},
        {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 3", NoSquare},
        {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f3 0 3", NoSquare},
        {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR b KQkq f6 0 3", NoSquare},
        // The capture would expose the king along the rank, but the pawn is no lone blocker.
        {"4k3/8/8/r1pP3K/8/8/8/8 w - c6 0 2", SqC6},
        // The pawn alone shields the king from the bishop.
        {"4k3/8/3b4/2pP4/8/K7/8/8 w - c6 0 2", NoSquare},
        // The same on the king's file stays.
        {"2r1k3/8/8/2pP4/8/8/8/2K5 w - c6 0 2", SqC6},
    };
    for (const auto& c : cases) {
        set(c.fen);
        EXPECT_EQ(pos->en_passant_square(), c.expected) << c.fen;
        EXPECT_TRUE(pos->is_consistent());
    }
    set("4k3/8/8/r1pP3K/8/8/8/8 w - c6 0 2");
    EXPECT_FALSE(pos->is_legal(encode_move(EnPassant, SqD5, SqC6)));
    EXPECT_FALSE(MoveList<Legal>(*pos).contains(encode_move(EnPassant, SqD5, SqC6)));
}

// Set-up keeps an en-passant square or a castling right only where the move could ever be
// legal, and every move generated from such a position is legal (checked by playing it).
TEST_F(PositionTest, SetUpKeepsOnlyRightsThatCouldBeUsed) {
    const struct {
        const char* fen;
        bool chess960;
        Square ep;
        CastlingRights rights;
    } cases[] = {
        // In check from a rook, not from the pawn that has just stepped twice.
        {"r3k3/8/8/5pP1/K7/8/8/8 w - f6 0 1", false, NoSquare, NoCastling},
        // In check from the double-stepped pawn itself: taking it is the answer.
        {"4k3/8/8/4pP2/5K2/8/8/8 w - e6 0 1", false, SqE6, NoCastling},
        // The double step uncovered the bishop.
        {"2b1k3/8/8/3pP3/8/7K/8/8 w - d6 0 1", false, NoSquare, NoCastling},
        // In check from a knight.
        {"4k3/8/8/3pP3/8/5n2/8/6K1 w - d6 0 1", false, NoSquare, NoCastling},
        // Standard chess: the king on its home square and the rooks in their corners.
        {"4k3/8/8/8/8/8/8/rR1K4 w Q - 0 1", false, NoSquare, NoCastling},
        {"4k3/8/8/8/8/8/8/1R2K2R w KQ - 0 1", false, NoSquare, WhiteKingSide},
        {"4k3/8/8/8/8/8/8/R4K1R w KQ - 0 1", false, NoSquare, NoCastling},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", false, NoSquare, AnyCastling},
        {"r3k2r/8/8/8/8/8/8/R3K2R w AHah - 0 1", false, NoSquare, AnyCastling},
        {"r3k2r/8/8/8/8/8/8/R3K2R w BG - 0 1", false, NoSquare, NoCastling},
        // Chess960: any back-rank king, but K and Q name a rook on their own side.
        {"4k3/8/8/8/8/8/8/R4K1R w KQ - 0 1", true, NoSquare, WhiteCastling},
        {"4k3/8/8/8/8/8/8/1R1K4 w K - 0 1", true, NoSquare, NoCastling},
        // Castling d1-c1 with the rook from b1 would put the king in the a1 rook's line.
        {"4k3/8/8/8/8/8/8/rR1K4 w Q - 0 1", true, NoSquare, WhiteQueenSide},
        {"4k3/8/8/8/8/8/8/rRK5 w Q - 0 1", true, NoSquare, WhiteQueenSide},
    };
    for (const auto& c : cases) {
        set(c.fen, c.chess960);
        EXPECT_EQ(pos->en_passant_square(), c.ep) << c.fen;
        EXPECT_EQ(pos->castling_rights(), c.rights) << c.fen;
        EXPECT_TRUE(pos->is_consistent()) << c.fen;

        const Color us = pos->side_to_move(), them = opposite(us);
        std::vector<std::string> seen;
        for (const ScoredMove& sm : MoveList<Legal>(*pos)) {
            const Move m           = sm.move;
            const std::string text = move_to_text(m, c.chess960);
            EXPECT_EQ(std::count(seen.begin(), seen.end(), text), 0) << text << " in " << c.fen;
            seen.push_back(text);
            if (move_kind(m) == Castling) {
                // No castling out of or through check.
                EXPECT_FALSE(pos->checkers()) << c.fen;
                const Square from   = move_from(m);
                const Square kingTo = relative_square(us, move_to(m) > from ? SqG1 : SqC1);
                for (Square s = std::min(from, kingTo); s <= std::max(from, kingTo); ++s)
                    EXPECT_FALSE(pos->attackers_of(s) & pos->pieces_of(them))
                        << text << " in " << c.fen;
            }
            PositionState st;
            pos->make_move(m, st);
            EXPECT_FALSE(pos->attackers_of(pos->king_square(us)) & pos->pieces_of(them))
                << text << " leaves the king in check in " << c.fen;
            pos->unmake_move(m);
        }
    }
}

// After set-up the en-passant tests see the position before the double step, as after a
// real one: with the pawn on its origin square.
TEST_F(PositionTest, EnPassantChecksAfterSetUpAsAfterTheDoubleStep) {
    // Taking uncovers the rook along the king's rank.
    set("8/8/8/k2pP2R/8/8/8/4K3 w - d6 0 2");
    EXPECT_TRUE(pos->move_gives_check(encode_move(EnPassant, SqE5, SqD6)));
    // The capturing pawn lands on the rook's file and blocks it again.
    set("4k3/8/8/3Pp3/8/8/8/4R1K1 w - e6 0 2");
    EXPECT_FALSE(pos->move_gives_check(encode_move(EnPassant, SqD5, SqE6)));
    set("4k3/4p3/8/3P4/8/8/8/4R1K1 b - - 0 1");
    play({"e7e5"});
    EXPECT_FALSE(pos->move_gives_check(encode_move(EnPassant, SqD5, SqE6)));
    // Taking away the pawn that blocked the bishop's check gives check.
    set("8/2k5/8/3Pp3/8/8/7B/4K3 w - e6 0 2");
    EXPECT_TRUE(pos->move_gives_check(encode_move(EnPassant, SqD5, SqE6)));
    // So does the capturing pawn leaving the bishop's line.
    set("8/1k6/8/3Pp3/8/8/8/4K2B w - e6 0 2");
    EXPECT_TRUE(pos->move_gives_check(encode_move(EnPassant, SqD5, SqE6)));
    for (const char* fen :
         {"8/2k5/8/3Pp3/8/8/7B/4K3 w - e6 0 2", "8/1k6/8/3Pp3/8/8/8/4K2B w - e6 0 2"})
        EXPECT_EQ(fen_problem(fen), "") << fen;
}

TEST_F(PositionTest, DoubleStepSetsEnPassantOnlyWhenCapturable) {
    set(Position::StartFen);
    play({"e2e4"});
    EXPECT_EQ(pos->en_passant_square(), NoSquare);
    play({"d7d5", "e4e5", "f7f5"});
    EXPECT_EQ(pos->en_passant_square(), SqF6);
    PositionState fresh;
    auto copy = std::make_unique<Position>();
    copy->set_from_fen(pos->to_fen(), false, &fresh);
    EXPECT_EQ(copy->key(), pos->key());
    EXPECT_EQ(pos->to_fen(), "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3");
}

TEST_F(PositionTest, GamePlyFromMoveNumber) {
    EXPECT_EQ(set("4k3/8/8/8/8/8/8/4K3 w - - 0 0").game_ply(), 0);
    EXPECT_EQ(set("4k3/8/8/8/8/8/8/4K3 b - - 0 0").game_ply(), 1);
    EXPECT_EQ(set("4k3/8/8/8/8/8/8/4K3 w - - 0 1").game_ply(), 0);
    EXPECT_EQ(set("4k3/8/8/8/8/8/8/4K3 b - - 3 7").game_ply(), 13);
    EXPECT_EQ(set("4k3/8/8/8/8/8/8/4K3 w -").fifty_move_counter(), 0);
}

TEST_F(PositionTest, KeysFollowTheSeededDrawingOrder) {
    // Computed outside the engine from the generator, the seed and the drawing order.
    EXPECT_EQ(set(Position::StartFen).key(), 0x8F8F01D4562F59FBULL);
    EXPECT_EQ(pos->pawn_key(), 0x916BB95C438C0BA9ULL);
    EXPECT_EQ(pos->material_key(), 0x1E868803D55F83EFULL);
    EXPECT_EQ(set("rnbqkbnr/pp1ppppp/8/2p5/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2").key(),
              0x4CA78BCE9C2980B0ULL);
}

TEST_F(PositionTest, TableKeyBandsByFiftyMoveCounter) {
    set("4k3/8/8/8/8/8/8/4K2R w K - 13 40");
    Key key = pos->key();
    EXPECT_EQ(pos->table_key(), key);
    for (int r : {14, 21}) {
        set("4k3/8/8/8/8/8/8/4K2R w K - " + std::to_string(r) + " 40");
        EXPECT_EQ(pos->key(), key); // the counter is not part of the key
        EXPECT_EQ(pos->table_key(), key ^ 1442695040888963407ULL);
    }
    set("4k3/8/8/8/8/8/8/4K2R w K - 22 40");
    EXPECT_EQ(pos->table_key(), key ^ (6364136223846793005ULL + 1442695040888963407ULL));
}

TEST_F(PositionTest, EndgameCodes) {
    PositionState st;
    pos->set_from_endgame_code("KRPvKR", White, &st);
    EXPECT_EQ(pos->to_fen(), "8/kr6/8/8/8/8/KRP5/8 w - - 0 10");
    pos->set_from_endgame_code("KRPvKR", Black, &st);
    EXPECT_EQ(pos->to_fen(), "8/KR6/8/8/8/8/krp5/8 w - - 0 10");
    Key blackStrong = pos->material_key();
    pos->set_from_fen("8/8/1k6/8/8/2RP4/1K3r2/8 b - - 3 50", false, &st);
    EXPECT_NE(pos->material_key(), blackStrong);
    pos->set_from_fen("8/8/1K6/8/8/2rp4/1k3R2/8 b - - 3 50", false, &st);
    EXPECT_EQ(pos->material_key(), blackStrong);
}

TEST_F(PositionTest, BoardPrintout) {
    set("rnbqkbnr/ppp1pppp/8/1B1p4/4P3/8/PPPP1PPP/RNBQK1NR b KQkq - 1 2");
    EXPECT_EQ(pos->board_text(),
              "\n"
              " +---+---+---+---+---+---+---+---+\n"
              " | r | n | b | q | k | b | n | r | 8\n"
              " +---+---+---+---+---+---+---+---+\n"
              " | p | p | p |   | p | p | p | p | 7\n"
              " +---+---+---+---+---+---+---+---+\n"
              " |   |   |   |   |   |   |   |   | 6\n"
              " +---+---+---+---+---+---+---+---+\n"
              " |   | B |   | p |   |   |   |   | 5\n"
              " +---+---+---+---+---+---+---+---+\n"
              " |   |   |   |   | P |   |   |   | 4\n"
              " +---+---+---+---+---+---+---+---+\n"
              " |   |   |   |   |   |   |   |   | 3\n"
              " +---+---+---+---+---+---+---+---+\n"
              " | P | P | P | P |   | P | P | P | 2\n"
              " +---+---+---+---+---+---+---+---+\n"
              " | R | N | B | Q | K |   | N | R | 1\n"
              " +---+---+---+---+---+---+---+---+\n"
              "   a   b   c   d   e   f   g   h\n"
              "\n"
              "Fen: rnbqkbnr/ppp1pppp/8/1B1p4/4P3/8/PPPP1PPP/RNBQK1NR b KQkq - 1 2\n"
              "Key: C28BE21F3F78A4AC\n"
              "Checkers: b5 ");
}

TEST_F(PositionTest, InvalidPositionsAreNamed) {
    const struct {
        const char* fen;
        const char* problem;
    } cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", ""},
        {"8/8/8/8/8/8/8/K7 w - - 0 1", "no black king"},
        {"k7/8/8/8/8/8/8/8 w - - 0 1", "no white king"},
        {"", "the FEN is empty"},
        {"k6K/8/8/8/8/8/8/K7 w - - 0 1", "more than one white king"},
        {"k6k/8/8/8/8/8/8/K7 w - - 0 1", "more than one black king"},
        {"k7/8/8/8/8/7N/PPPPPPPP/NNNNKNNN w - - 0 1", "more than 16 white pieces"},
        {"k7/8/8/8/8/8/8/K6P w - - 0 1", "pawn on the first or last rank"},
        {"k6p/8/8/8/8/8/8/K7 w - - 0 1", "pawn on the first or last rank"},
        {"k6R/8/8/8/8/8/8/K7 w - - 0 1", "the side not to move is in check"},
        {"kK6/8/8/8/8/8/8/8 b - - 0 1", "the side not to move is in check"},
        {"k6R/8/8/8/8/8/8/K7 b - - 0 1", ""},
        {"k7/8/8/8/8/8/8/K7 W - - 0 1", "the side to move must be w or b, not 'W'"},
        {"k7/8/8/8/8/8/8/K7 white - - 0 1", "the side to move must be w or b, not 'white'"},
        {"k7/8/8/8/8/8/8/K7", "the side to move must be w or b, not ''"},
        // Every field is checked as text first, and the refusal names the field.
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN w KQkq",
         "rank 1 'RNBQKBN' has 7 squares, not 8"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNRR w KQkq - 0 1",
         "rank 1 'RNBQKBNRR' has 9 squares, not 8"},
        {"rnbqkbnr/pppppppp/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
         "the placement has 7 ranks, not 8"},
        {"k7/8/8/8/8/8/8/K7/ w - - 0 1", "the placement has 9 ranks, not 8"},
        {"k7/8/8/8/8/8/8/K6x w - - 0 1",
         "rank 1 holds 'x', which is no piece letter nor a count of 1 to 8 empty squares"},
        {"k9999999999/1p6p/////K w - - 0 1", "the placement has 7 ranks, not 8"},
        {"k7/8/8/9/8/8/8/K7 w - - 0 1",
         "rank 5 holds '9', which is no piece letter nor a count of 1 to 8 empty squares"},
        {"k7/8/8/8/8/8/8/K06 w - - 0 1",
         "rank 1 holds '0', which is no piece letter nor a count of 1 to 8 empty squares"},
        {"k7/8/8/8/8/8/8/K7 w KX - 0 1", "castling field 'KX' holds 'X'"},
        {"k7/8/8/8/8/8/8/K7 w KK - 0 1", "castling field 'KK' names K twice"},
        {"k7/8/8/8/8/8/8/K7 w KQA - 0 1",
         "castling field 'KQA' names more than two rights for one side"},
        {"k7/8/8/8/8/8/8/K7 w e3 - 0 1", "castling field 'e3' holds '3'"},
        {"k7/8/8/8/8/8/8/K7 w - e3 0 1",
         "the en-passant square must be - or a square on rank 6 with white to move, not 'e3'"},
        {"k7/8/8/8/8/8/8/K7 b - e33 0 1",
         "the en-passant square must be - or a square on rank 3 with black to move, not 'e33'"},
        {"k7/8/8/8/8/8/8/K7 w - - -1 1",
         "the halfmove clock must be a number of 0 or more, not '-1'"},
        {"k7/8/8/8/8/8/8/K7 w - - 0 x", "the move number must be a number of 0 or more, not 'x'"},
        {"k7/8/8/8/8/8/8/K7 w - - 0 1 e2e4", "unexpected text after the move number: 'e2e4'"},
        // Fields after the side to move may be left out; a move number of 0 is taken.
        {"k7/8/8/8/8/8/8/K7 w", ""},
        {"k7/8/8/8/8/8/8/K7 b - e3", ""},
        {"k7/8/8/8/8/8/8/K7 w - - 0 0", ""},
        {"1r4kr/8/8/8/8/8/8/1R4KR w HBhb - 0 1", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(fen_problem(c.fen), c.problem) << c.fen;
    // A NUL byte is no castling letter: strchr finds the terminator of any letter list.
    const std::string nul("k7/8/8/8/8/8/8/K7 w K\0 - 0 1", 28);
    EXPECT_EQ(fen_problem(nul), "castling field '" + std::string("K\0", 2) + "' holds '" +
                                    std::string(1, '\0') + "'");
    // Set-up itself never writes outside the board or over a piece, whatever it is given.
    set("k9999999999/1p6p/////K w - - 0 1");
    EXPECT_TRUE(pos->is_consistent());
    set("1p/96p/8/8/8/8/8/k6K w - - 0 1");
    EXPECT_TRUE(pos->is_consistent());
    EXPECT_EQ(pos->count(BlackPawn), 1);
}

// Set-up stays lenient about rights whose king or rook is missing (GUIs send such FENs);
// the letters it drops are what "position" names in its notice.
TEST_F(PositionTest, DroppedCastlingLettersAreTheOnesSetUpIgnores) {
    const struct {
        const char* fen;
        bool chess960;
        const char* dropped;
    } cases[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", false, ""},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/1NBQKBNR w KQkq - 0 1", false, "Q"},
        {"4k3/8/8/8/8/8/8/4K3 w KQkq - 0 1", false, "KQkq"},
        // The king off its home square keeps no standard right.
        {"r3k2r/8/8/8/8/8/8/R4K1R w KQkq - 0 1", false, "KQ"},
        {"1r4kr/8/8/8/8/8/8/1R4KR w HBhb - 0 1", true, ""},
        {"1r4kr/8/8/8/8/8/8/1R4K1 w HBhb - 0 1", true, "H"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w - - 0 1", false, ""},
        {"r3k2r/8/8/8/8/8/8/R3K2R w", false, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dropped_castling_letters(c.fen, c.chess960), c.dropped) << c.fen;
        // The letters kept are exactly the rights the position has.
        set(c.fen, c.chess960);
        std::string kept;
        std::istringstream fields(c.fen);
        std::string placement, side, castling;
        fields >> placement >> side >> castling;
        for (char letter : castling)
            if (letter != '-' && std::string(c.dropped).find(letter) == std::string::npos)
                kept += letter;
        EXPECT_EQ(popcount(Bitboard(pos->castling_rights())), int(kept.size())) << c.fen;
    }
}

TEST_F(PositionTest, StaticExchange) {
    const struct {
        const char* fen;
        const char* move;
        Value threshold;
        bool expected;
    } cases[] = {
        // Knight takes a pawn defended by a pawn.
        {"4k3/8/3p4/4p3/8/5N2/8/4K3 w - - 0 1", "f3e5", 0, false},
        {"4k3/8/3p4/4p3/8/5N2/8/4K3 w - - 0 1", "f3e5", -700, true},
        // An undefended pawn.
        {"4k3/8/8/4p3/8/5N2/8/4K3 w - - 0 1", "f3e5", 126, true},
        {"4k3/8/8/4p3/8/5N2/8/4K3 w - - 0 1", "f3e5", 127, false},
        // Rook takes a rook defended once, with a second rook behind: an even trade.
        {"3rk3/3r4/8/8/8/8/3R4/3RK3 w - - 0 1", "d2d7", 0, true},
        {"3rk3/3r4/8/8/8/8/3R4/3RK3 w - - 0 1", "d2d7", 1, false},
        // A pinned piece does not recapture.
        {"4k3/8/2n5/1B2p3/8/5N2/8/4K3 w - - 0 1", "f3e5", 126, true},
        {"4k3/4r3/2n5/1B2p3/8/5N2/8/4K3 w - - 0 1", "f3e5", 126, false},
        {"4k3/4r3/2n5/1B2p3/8/5N2/8/4K3 w - - 0 1", "f3e5", -655, true},
        // A king may only recapture when nothing else can.
        {"8/8/8/3k4/4p3/8/8/4KQ2 w - - 0 1", "f1e2", 0, true},
        {"8/8/5k2/4p3/3P4/8/8/4K3 w - - 0 1", "d4e5", 0, true},
        // Quiet move onto a square the enemy pawn covers.
        {"4k3/8/8/3p4/8/8/8/2B1K3 w - - 0 1", "c1e3", 0, true},
        {"4k3/8/8/3p4/8/8/8/2B1K3 w - - 0 1", "c1f4", 0, true},
        {"4k3/8/8/8/3p4/8/8/2B1K3 w - - 0 1", "c1e3", 0, false},
        // Not a normal move: only the sign of the threshold counts.
        {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8q", 0, true},
        {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8q", 1, false},
    };
    for (const auto& c : cases) {
        set(c.fen);
        EXPECT_EQ(pos->see_at_least(move(c.move), c.threshold), c.expected)
            << c.fen << " " << c.move << " " << c.threshold;
    }
}

TEST_F(PositionTest, FiftyMoveDraw) {
    set("7k/6Q1/6K1/8/8/8/8/8 b - - 100 80"); // mated
    EXPECT_FALSE(pos->is_draw(10));
    set("7k/8/8/8/8/8/8/K6Q b - - 100 80"); // in check, with replies
    EXPECT_TRUE(pos->is_draw(10));
    set("7k/8/8/8/8/8/8/K6Q b - - 99 80");
    EXPECT_FALSE(pos->is_draw(10));
    set("7k/8/8/8/8/8/8/K5Q1 b - - 100 80"); // not in check
    EXPECT_TRUE(pos->is_draw(10));
}

TEST_F(PositionTest, RepetitionTablesHoldEveryReversibleMove) {
    int filled = 0;
    for (int i = 0; i < RepetitionSlots; ++i) filled += RepetitionMoves[i] != NoMove;
    EXPECT_EQ(filled, 3668);
}

TEST_F(PositionTest, RepetitionCountsInsideTheSearchOnly) {
    set(Position::StartFen);
    play({"g1f3", "g8f6", "f3g1", "f6g8"});
    EXPECT_EQ(pos->state()->repetition, 4);
    EXPECT_TRUE(pos->is_draw(5));
    EXPECT_FALSE(pos->is_draw(4));
    play({"g1f3", "g8f6", "f3g1", "f6g8"});
    EXPECT_EQ(pos->state()->repetition, -4);
    EXPECT_TRUE(pos->is_draw(1));
}

TEST_F(PositionTest, MovedPiecesAndAccumulatorStates) {
    set("r3k2r/1P6/8/8/8/8/8/R3K2R w KQkq - 0 1");
    EXPECT_EQ(pos->state()->accumulator.state[White], AccumulatorState::RefreshRequired);
    EXPECT_EQ(pos->state()->accumulator.state[Black], AccumulatorState::RefreshRequired);

    PositionState st1, st2, st3;
    pos->make_move(move("b7a8n"), st1);
    const MovedPieces& dp = st1.dirtyPieces;
    EXPECT_EQ(st1.accumulator.state[White], AccumulatorState::Empty);
    ASSERT_EQ(dp.count, 3);
    EXPECT_EQ(dp.piece[0], WhitePawn);
    EXPECT_EQ(dp.from[0], SqB7);
    EXPECT_EQ(dp.to[0], NoSquare);
    EXPECT_EQ(dp.piece[1], BlackRook);
    EXPECT_EQ(dp.from[1], SqA8);
    EXPECT_EQ(dp.to[1], NoSquare);
    EXPECT_EQ(dp.piece[2], WhiteKnight);
    EXPECT_EQ(dp.from[2], NoSquare);
    EXPECT_EQ(dp.to[2], SqA8);

    pos->make_move(move("e8g8"), st2);
    EXPECT_EQ(st2.dirtyPieces.count, 2);
    EXPECT_EQ(st2.dirtyPieces.piece[0], BlackKing);
    EXPECT_EQ(st2.dirtyPieces.from[0], SqE8);
    EXPECT_EQ(st2.dirtyPieces.to[0], SqG8);
    EXPECT_EQ(st2.dirtyPieces.piece[1], BlackRook);
    EXPECT_EQ(st2.dirtyPieces.from[1], SqH8);
    EXPECT_EQ(st2.dirtyPieces.to[1], SqF8);

    pos->make_null_move(st3);
    EXPECT_EQ(st3.dirtyPieces.count, 0);
    EXPECT_EQ(st3.dirtyPieces.piece[0], NoPiece);
    EXPECT_EQ(st3.accumulator.state[Black], AccumulatorState::Empty);
    pos->unmake_null_move();

    // With the network off only the count is kept up.
    networkEnabled = false;
    PositionState st4;
    st4.dirtyPieces.count    = 7;
    st4.dirtyPieces.piece[0] = WhiteKing;
    pos->make_move(move("a1a7"), st4);
    networkEnabled = true;
    EXPECT_EQ(st4.dirtyPieces.count, 1);
    EXPECT_EQ(st4.dirtyPieces.piece[0], WhiteKing);
}
