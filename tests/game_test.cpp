/*
 * Sends whole command lines through UCI::execute and checks the printed text, the FEN of the
 * current game and the number of state records behind it. The fixture sets up the options and the
 * game before each test; within a test, commands build on the game the earlier ones left, so their
 * order matters. The cases cover move lists, refused positions, castling in both notations, and
 * the board, flip and perft commands.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "board/position.h"
#include "capture_stdout.h"
#include "uci/game.h"
#include "uci/options.h"
#include "uci/uci.h"

namespace Corvane {
namespace {

class GameCommands : public ::testing::Test {
protected:
    void SetUp() override {
        init_options();
        UCI::init_game();
    }
    // The capture lasts for this one command, so an empty result means that the command itself
    // printed nothing.
    std::string run(const std::string& line) {
        Testing::CaptureStdout out;
        UCI::execute(line);
        return out.text();
    }
    std::string fen() { return UCI::game_position().to_fen(); }
    // The list holds one record for the position set up and one for each move played, so two moves
    // give 3.
    std::size_t records() { return UCI::game_states()->size(); }
};

TEST_F(GameCommands, PositionPlaysMovesIntoTheHistory) {
    EXPECT_EQ(run("position startpos moves e2e4 e7e5"), "");
    EXPECT_EQ(records(), 3u);
    EXPECT_EQ(fen(), "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2");
    // The position must use the newest record in the list itself, not a copy: the addresses are
    // compared.
    EXPECT_EQ(&UCI::game_states()->back(), UCI::game_position().state());

    // The token after startpos is discarded whatever it is, and said so.
    EXPECT_EQ(run("position startpos e2e4 e7e5"),
              "info string position startpos e2e4: expected moves; no moves were played\n");
    EXPECT_EQ(fen(), Position::StartFen);
    EXPECT_EQ(records(), 1u);

    // The move list ends at the first move that is not legal.
    run("position fen 8/8/8/8/8/8/8/K1k5 w - - 0 1 moves a1a2 zz a2a3");
    // The king step a1a2 is played, zz ends the list, and a2a3 is dropped with it. Hence Black is
    // to move, with a half-move clock of 1.
    EXPECT_EQ(fen(), "8/8/8/8/8/8/K7/2k5 b - - 1 1");
    EXPECT_EQ(records(), 2u);
    run("position startpos moves e2e4 e2e4 d7d5");
    // The second e2e4 fails because Black is to move. d7d5 would be legal at that point but comes
    // after the failure, so the count stays at start plus one.
    EXPECT_EQ(records(), 2u);

    // Standard castling is the king's two-square step; promotions may be upper case.
    run("position fen r3k2r/1P6/8/8/8/8/8/R3K2R w KQkq - 0 1 moves e1c1 e8g8 b7b8Q");
    EXPECT_EQ(fen(), "rQ3rk1/8/8/8/8/8/8/2KR3R b - - 0 2");
}

TEST_F(GameCommands, PositionWithoutAKnownSubcommandChangesNothing) {
    run("position startpos moves d2d4");
    const struct {
        const char *line, *reply;
    } cases[] = {
        {"position", "info string position needs startpos or fen\n"},
        {"position fenx 8/8/8/8/8/8/8/K1k5 w - - 0 1",
         "info string Unknown position command fenx: use startpos or fen\n"},
        {"position moves e7e5",
         "info string Unknown position command moves: use startpos or fen\n"},
    };
    // The game after d2d4 must survive each line. The subcommand has to match exactly (fenx is not
    // fen), and a bare "moves" does not continue the current game, although e7e5 would be legal in
    // it.
    for (const auto& [line, reply] : cases) {
        EXPECT_EQ(run(line), reply);
        EXPECT_EQ(fen(), "rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b KQkq - 0 1");
        EXPECT_EQ(records(), 2u);
    }
}

TEST_F(GameCommands, ImpossiblePositionsAreRefusedAndTheGameKept) {
    run("position startpos moves g1f3");
    const Position* before = &UCI::game_position();
    const struct {
        const char* line;
        const char* reply;
    } cases[] = {
        {"position fen 8/8/8/8/8/8/8/K7 w - - 0 1", "info string Invalid FEN: no black king\n"},
        {"position fen", "info string Invalid FEN: the FEN is empty\n"},
        {"position fen rnbqkbnr/pppppppp/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
         "info string Invalid FEN: the placement has 7 ranks, not 8\n"},
        {"position fen kk6/8/8/8/8/8/8/K7 w - - 0 1 moves a1a2",
         "info string Invalid FEN: more than one black king\n"},
        {"position fen k7/8/8/8/8/8/8/K6R w - - 0 1 moves h1h8", ""},
        {"position fen k6R/8/8/8/8/8/8/K7 w - - 0 1",
         "info string Invalid FEN: the side not to move is in check\n"},
        {"position fen P3k3/8/8/8/8/8/8/4K3 w - - 0 1",
         "info string Invalid FEN: pawn on the first or last rank\n"},
    };
    std::string expectedFen = fen();
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.line), c.reply) << c.line;
        // An empty reply marks the one accepted position, with its move h1h8. From there on the
        // refusals must keep that new game instead of the one after g1f3.
        if (*c.reply) {
            EXPECT_EQ(fen(), expectedFen) << c.line;
        } else
            expectedFen = fen();
    }
    // Accepted or refused, a position command works on the same Position object, so its address
    // stays valid.
    EXPECT_EQ(&UCI::game_position(), before);
    EXPECT_EQ(fen(), "k6R/8/8/8/8/8/8/K7 b - - 1 1");
}

TEST_F(GameCommands, Chess960ComesFromTheOption) {
    ASSERT_TRUE(option("UCI_Chess960").assign("true"));
    run("position fen 1r4kr/8/8/8/8/8/8/1R4KR w HBhb - 0 1 moves g1h1 g8h8");
    // Castling is written as the king moving onto its own rook: g1h1 puts the king on g1 and the
    // rook on f1.
    EXPECT_EQ(fen(), "1r3rk1/8/8/8/8/8/8/1R3RK1 w - - 2 2");
    // The two-square step is not castling here.
    run("position fen 1r4kr/8/8/8/8/8/8/1R2K2R w HBhb - 0 1 moves e1g1");
    EXPECT_EQ(records(), 1u);
    ASSERT_TRUE(option("UCI_Chess960").assign("false"));
    // Standard chess keeps only rights with the king and the rook at home.
    run("position fen 1r4kr/8/8/8/8/8/8/1R2K2R w KQkq - 0 1 moves e1g1");
    // Only White's K right is left: the rook on b1 rules out Q, and the black king on g8 rules out
    // k and q. e1g1 therefore castles.
    EXPECT_EQ(fen(), "1r4kr/8/8/8/8/8/8/1R3RK1 b - - 1 1");
}

TEST_F(GameCommands, BoardFlipAndPerft) {
    run("position startpos moves e2e4");
    std::string board = run("d");
    EXPECT_EQ(board, UCI::game_position().board_text() + "\n");
    EXPECT_NE(board.find("\nFen: rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1\n"),
              std::string::npos);

    EXPECT_EQ(run("flip"), "");
    // Flip mirrors the ranks and swaps the colours and the side to move: the white pawn on e4
    // becomes a black pawn on e5, with White to move.
    EXPECT_EQ(fen(), "rnbqkbnr/pppp1ppp/8/4p3/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");

    run("position startpos");
    std::string out = run("go perft 2");
    EXPECT_EQ(out.substr(0, 9), "a2a3: 20\n");
    EXPECT_NE(out.find("\ng1h3: 20\n"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 23), "\n\nNodes searched: 400\n\n");
    // Each of the 20 first moves has 20 replies, 400 in all. The newlines are one per move, one
    // for the blank line, one after the total and one for the closing blank line.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 20 + 3);
}

} // namespace
} // namespace Corvane
