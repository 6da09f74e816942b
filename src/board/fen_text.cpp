/*
 * Finds the first fault in a FEN's text, and the castling letters that set-up would ignore. The
 * fields are split at blanks and checked from left to right, with an empty string standing for no
 * fault at each level, so a helper's answer can be returned as it is. The text check needs no
 * board, while the castling check sets up a scratch position for each letter.
 */
#include "board/fen_text.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

#include "board/position.h"
#include "board/types.h"

namespace Corvane {

namespace {

bool is_count(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

std::string placement_problem(const std::string& placement) {
    std::vector<std::string> ranks;
    std::istringstream is(placement);
    for (std::string rank; std::getline(is, rank, '/');) ranks.push_back(rank);
    // getline gives no last piece after a trailing slash, so "8/8/8/8/8/8/8/" would count 7 ranks;
    // the empty one added here makes it 8, and the fault reported is rank 1 with 0 squares.
    if (!placement.empty() && placement.back() == '/') ranks.emplace_back();
    if (ranks.size() != 8)
        return "the placement has " + std::to_string(ranks.size()) + " ranks, not 8";
    for (std::size_t i = 0; i < ranks.size(); ++i) {
        const std::string rankName = "rank " + std::to_string(8 - i);
        int squares                = 0;
        for (char c : ranks[i]) {
            if (c >= '1' && c <= '8')
                squares += c - '0';
            else if (c != ' ' && c != '\0' && std::strchr(PieceLetters, c))
                ++squares;
            else
                return rankName + " holds '" + std::string(1, c) +
                       "', which is no piece letter nor a count of 1 to 8 empty squares";
        }
        if (squares != 8)
            return rankName + " '" + ranks[i] + "' has " + std::to_string(squares) +
                   " squares, not 8";
    }
    return "";
}

std::string castling_problem(const std::string& field) {
    if (field == "-") return "";
    int perColour[2] = {};
    for (std::size_t i = 0; i < field.size(); ++i) {
        const char c     = field[i];
        const bool known = (c != '\0' && std::strchr("KQkq", c)) || (c >= 'A' && c <= 'H') ||
                           (c >= 'a' && c <= 'h');
        if (!known) return "castling field '" + field + "' holds '" + std::string(1, c) + "'";
        // find gives the first place of c, so a later index means a repeat.
        if (field.find(c) != i) return "castling field '" + field + "' names " + c + " twice";
        // White letters count in slot 0 and black ones in slot 1, so "KQA" stops at the A.
        if (++perColour[std::islower(static_cast<unsigned char>(c)) ? 1 : 0] > 2)
            return "castling field '" + field + "' names more than two rights for one side";
    }
    return "";
}

} // namespace

std::string fen_text_problem(const std::string& fen) {
    std::istringstream is(fen);
    // A missing field leaves its string empty, and extra catches a seventh.
    std::string placement, side, castling, enPassant, fifty, moveNumber, extra;
    is >> placement >> side >> castling >> enPassant >> fifty >> moveNumber >> extra;

    if (placement.empty()) return "the FEN is empty";
    if (std::string p = placement_problem(placement); !p.empty()) return p;
    if (side != "w" && side != "b") return "the side to move must be w or b, not '" + side + "'";
    if (!castling.empty())
        if (std::string p = castling_problem(castling); !p.empty()) return p;
    if (!enPassant.empty() && enPassant != "-") {
        // The square lies behind a pawn the other side has just moved two steps, so it is on rank
        // 6 with white to move.
        const char rank = side == "w" ? '6' : '3';
        if (enPassant.size() != 2 || enPassant[0] < 'a' || enPassant[0] > 'h' ||
            enPassant[1] != rank)
            return "the en-passant square must be - or a square on rank " + std::string(1, rank) +
                   " with " + (side == "w" ? "white" : "black") + " to move, not '" + enPassant +
                   "'";
    }
    if (!fifty.empty() && !is_count(fifty))
        return "the halfmove clock must be a number of 0 or more, not '" + fifty + "'";
    if (!moveNumber.empty() && !is_count(moveNumber))
        return "the move number must be a number of 0 or more, not '" + moveNumber + "'";
    if (!extra.empty()) return "unexpected text after the move number: '" + extra + "'";
    return "";
}

std::string dropped_castling_letters(const std::string& fen, bool isChess960) {
    std::istringstream is(fen);
    std::string placement, side, castling;
    is >> placement >> side >> castling;
    if (castling.empty() || castling == "-") return "";
    // One pair of objects serves the whole loop, as set-up clears both each time.
    auto pos = std::make_unique<Position>();
    auto st  = std::make_unique<PositionState>();
    // Each letter alone: set-up keeps it or not, whatever the other letters say.
    std::string dropped;
    for (char c : castling) {
        pos->set_from_fen(placement + " " + side + " " + c + " -", isChess960, st.get());
        if (!pos->castling_rights()) dropped += c;
    }
    return dropped;
}

} // namespace Corvane
