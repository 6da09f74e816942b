#include "uci/game.h"

#include <memory>
#include <string>

#include "board/fen_text.h"
#include "board/move_text.h"
#include "board/perft.h"
#include "platform/sync_output.h"
#include "syzygy/tablebase.h"
#include "uci/options.h"

namespace Corvane::UCI {

namespace {

struct Game {
    std::unique_ptr<Position> position = std::make_unique<Position>();
    StateHistoryPtr states;
    Thread* owner                     = nullptr;
    std::atomic<std::uint64_t>* nodes = nullptr;
    bool started                      = false;
};

Game& the_game() {
    static Game game;
    return game;
}

Game& started_game() {
    Game& g = the_game();
    // init_game fetches the game through the_game, not through this function, so the call cannot
    // recurse.
    if (!g.started) init_game();
    return g;
}

} // namespace

void init_game() {
    init_board_tables();
    Game& g  = the_game();
    g.states = std::make_unique<StateHistory>(1);
    g.position->set_from_fen(Position::StartFen, false, &g.states->back(), g.owner, g.nodes);
    g.started = true;
}

Position& game_position() { return *started_game().position; }

StateHistoryPtr& game_states() { return started_game().states; }

void set_game_owner(Thread* owner, std::atomic<std::uint64_t>* nodeCounter) {
    // Uses the_game so that an owner can be recorded before the start position exists; init_game
    // then passes it on.
    Game& g = the_game();
    g.owner = owner;
    g.nodes = nodeCounter;
    // The current position must not keep pointing at the thread being replaced.
    g.position->set_owner(owner, nodeCounter);
}

void position_command(std::istringstream& is) {
    Game& g = started_game();
    std::string token, fen;
    bool playMoves = true;
    is >> token;
    if (token == "startpos") {
        fen = Position::StartFen;
        // Normally "moves"; anything else plays nothing, as before, but now it is said.
        if (is >> token && token != "moves") {
            sync_println("info string position startpos " + token +
                         ": expected moves; no moves were played");
            playMoves = false;
        }
    } else if (token == "fen")
        while (is >> token && token != "moves") fen += token + " ";
    else {
        sync_println(token.empty() ? "info string position needs startpos or fen"
                                   : "info string Unknown position command " + token +
                                         ": use startpos or fen");
        return;
    }

    bool chess960       = option("UCI_Chess960").as_number() != 0;
    std::string problem = fen_problem(fen, chess960);
    if (!problem.empty()) {
        sync_println("info string Invalid FEN: " + problem);
        return;
    }

    // GUIs send rights whose rook has gone; set-up drops them, and says so.
    if (std::string dropped = dropped_castling_letters(fen, chess960); !dropped.empty())
        sync_println("info string Castling " +
                     std::string(dropped.size() > 1 ? "rights " : "right ") + dropped +
                     " dropped: no king or rook where the right needs it");

    // The old history goes only now: the position pointed into it until here.
    auto states = std::make_unique<StateHistory>(1);
    g.position->set_from_fen(fen, chess960, &states->back(), g.owner, g.nodes);
    g.states = std::move(states);
    while (playMoves && is >> token) {
        Move m = text_to_move(*g.position, token);
        if (m == NoMove) {
            // The position stays after the last legal move, as before; only now it is said.
            sync_println("info string Move " + token +
                         " is not legal here; it and the moves "
                         "after it were not played");
            break;
        }
        g.states->emplace_back();
        g.position->make_move(m, g.states->back());
    }
}

void d_command() {
    Position& pos    = game_position();
    std::string text = pos.board_text();
    if (popcount(pos.pieces()) <= Syzygy::max_table_pieces() && !pos.castling_rights()) {
        // Probing makes moves, so it works on a private copy of the position.
        Position copy;
        PositionState st;
        // The null node counter keeps the probes' moves out of the loop's node count.
        copy.set_from_fen(pos.to_fen(), pos.is_chess960(), &st, pos.this_thread(), nullptr);
        text += Syzygy::probe_report(copy);
    }
    sync_println(text);
}

void flip_command() { game_position().flip(); }

void perft_command(int depth) {
    std::uint64_t nodes = perft(game_position(), depth);
    sync_println("\nNodes searched: " + std::to_string(nodes) + "\n");
}

} // namespace Corvane::UCI
