// FEN set-up, move generation and make/unmake against the plain reference generator.
// Input: one line of FEN text, then bytes that pick moves of a walk through the tree and
// candidate move codes for the pseudo-legality test. A first byte '9' sets Chess960.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "board/move_text.h"
#include "board/movegen.h"
#include "board/position.h"
#include "reference_board.h"

using namespace Corvane;

namespace {

constexpr int MaxWalk = 24;

[[noreturn]] void fail(const Position& pos, const std::string& what) {
    std::fprintf(stderr, "position fault: %s\n  fen %s\n", what.c_str(), pos.to_fen().c_str());
    std::abort();
}

std::set<std::string> reference_moves(const std::string& fen) {
    std::set<std::string> texts;
    for (const RefChess::Move& m : RefChess::legal_moves(RefChess::parse_fen(fen)))
        texts.insert(RefChess::move_text(m));
    return texts;
}

// Everything that must hold in a playable position: consistent incremental fields, the
// same keys as a fresh set-up, the check state, and exactly the reference's legal moves
// from the generator, from is_legal over the pseudo-legal lists and from is_pseudo_legal.
void check_position(const Position& pos, const std::uint8_t* codes, std::size_t codeCount) {
    std::string problem;
    if (!pos.is_consistent(&problem)) fail(pos, problem);

    const std::string fen = pos.to_fen();
    Position fresh;
    PositionState freshState;
    fresh.set_from_fen(fen, pos.is_chess960(), &freshState);
    // Counters may be clamped on reading, and a move keeps an en-passant square that
    // set-up drops when no capture onto it could be legal; everything else must come back
    // unchanged, with the same keys whenever the en-passant squares agree.
    auto fields = [](const std::string& text, int count) {
        std::size_t end = 0;
        for (int field = 0; field < count && end != std::string::npos; ++field)
            end = text.find(' ', end + 1);
        return text.substr(0, end);
    };
    if (fields(fresh.to_fen(), 3) != fields(fen, 3))
        fail(pos, "FEN does not survive a round trip: " + fresh.to_fen());
    if (fresh.en_passant_square() != pos.en_passant_square()) {
        for (const ScoredMove& sm : MoveList<Legal>(pos))
            if (move_kind(sm.move) == EnPassant)
                fail(pos, "set-up drops a usable en-passant square: " + fresh.to_fen());
    } else if (fresh.key() != pos.key() || fresh.pawn_key() != pos.pawn_key() ||
               fresh.material_key() != pos.material_key())
        fail(pos, "keys differ from a fresh set-up");

    const Color us      = pos.side_to_move();
    RefChess::Board ref = RefChess::parse_fen(fen);
    bool refInCheck     = RefChess::attacked(ref, RefChess::king_square(ref, us), 1 - us);
    if ((pos.checkers() != 0) != refInCheck) fail(pos, "check state differs from the reference");
    if (pos.checkers() & ~pos.attackers_of(pos.king_square(us)))
        fail(pos, "a checker does not attack the king");

    const std::set<std::string> expected = reference_moves(fen);
    std::set<std::string> generated;
    for (const ScoredMove& sm : MoveList<Legal>(pos)) {
        if (!generated.insert(move_to_text(sm.move, true)).second)
            fail(pos, "move generated twice: " + move_to_text(sm.move, true));
        if (!pos.is_pseudo_legal(sm.move) || !pos.is_legal(sm.move))
            fail(pos, "generated move fails the move tests: " + move_to_text(sm.move, true));
    }
    if (generated != expected) {
        std::string diff;
        for (const std::string& m : generated)
            if (!expected.count(m)) diff += " +" + m;
        for (const std::string& m : expected)
            if (!generated.count(m)) diff += " -" + m;
        fail(pos, "legal moves differ from the reference:" + diff);
    }

    std::set<std::string> pseudoLegal;
    auto check_list = [&](const ScoredMove* begin, const ScoredMove* end) {
        for (const ScoredMove* it = begin; it != end; ++it) {
            const std::string text = move_to_text(it->move, true);
            if (pos.is_legal(it->move) != (expected.count(text) != 0))
                fail(pos, "is_legal is wrong for " + text);
            pos.see_at_least(it->move, 0);
            pos.move_gives_check(it->move);
        }
    };
    if (pos.checkers()) {
        MoveList<Evasions> evasions(pos);
        check_list(evasions.begin(), evasions.end());
    } else {
        MoveList<NonEvasions> all(pos);
        check_list(all.begin(), all.end());
    }

    // Move codes as a corrupted table entry would hand them to the search.
    for (std::size_t i = 0; i + 1 < codeCount; i += 2) {
        Move m = Move(codes[i] | codes[i + 1] << 8);
        if (move_from(m) == move_to(m)) continue;
        if (pos.is_pseudo_legal(m) && pos.is_legal(m) && !expected.count(move_to_text(m, true)))
            fail(pos, "is_pseudo_legal and is_legal accept " + move_to_text(m, true));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    init_board_tables();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t lineEnd = input.find('\n');
    std::string fen           = input.substr(0, lineEnd);
    const bool chess960       = !fen.empty() && fen[0] == '9';
    if (chess960) fen.erase(0, 1);
    const std::uint8_t* rest   = lineEnd == std::string::npos ? data + size : data + lineEnd + 1;
    const std::size_t restSize = std::size_t(data + size - rest);

    if (!fen_problem(fen, chess960).empty()) return 0;
    Position pos;
    std::vector<PositionState> states(MaxWalk + 2);
    pos.set_from_fen(fen, chess960, &states[0]);

    // Walk: each byte picks a move among the legal ones; the walk is then taken back,
    // checking that every step restores the position exactly.
    std::vector<Move> played;
    std::vector<std::string> fens{pos.to_fen()};
    std::vector<Key> keys{pos.key()};
    std::size_t at = 0;
    check_position(pos, rest, std::min<std::size_t>(restSize, 64));
    while (at < restSize && played.size() < MaxWalk) {
        MoveList<Legal> moves(pos);
        if (!moves.size()) break;
        std::uint8_t pick = rest[at++];
        if (pick == 0xFF && !pos.checkers()) {
            pos.make_null_move(states[played.size() + 1]);
            check_position(pos, nullptr, 0);
            pos.unmake_null_move();
            if (pos.to_fen() != fens.back() || pos.key() != keys.back())
                fail(pos, "null move not taken back exactly");
            continue;
        }
        Move m          = moves.begin()[pick % moves.size()].move;
        bool givesCheck = pos.move_gives_check(m);
        pos.make_move(m, states[played.size() + 1], givesCheck);
        played.push_back(m);
        if ((pos.checkers() != 0) != givesCheck)
            fail(pos, "move_gives_check was wrong for " + move_to_text(m, true));
        check_position(pos, rest + at, std::min<std::size_t>(restSize - at, 16));
        fens.push_back(pos.to_fen());
        keys.push_back(pos.key());
    }
    while (!played.empty()) {
        pos.unmake_move(played.back());
        played.pop_back();
        fens.pop_back();
        keys.pop_back();
        std::string problem;
        if (!pos.is_consistent(&problem)) fail(pos, "after unmake: " + problem);
        if (pos.to_fen() != fens.back() || pos.key() != keys.back())
            fail(pos, "unmake did not restore the position");
    }
    return 0;
}
