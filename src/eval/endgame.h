// Specialised evaluators for material balances the general terms get wrong.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "board/types.h"

namespace Corvane {

class Position;

namespace Eval {

// How much of the endgame half of a score survives, out of 64.
enum ScaleFactor : int { ScaleDraw = 0, ScaleNormal = 64, ScaleMax = 128, ScaleNone = 255 };

enum EndgameCode : int {
    KNNK = 1,
    KNNKP,
    KXK,
    KBNK,
    KPK,
    KRKP,
    KRKB,
    KRKN,
    KQKP,
    KQKR,
    ScalingCodes = 11,
    KBPawnsK     = 12,
    KQKRPawns,
    KRPKR,
    KRPKB,
    KRPPKRP,
    KPawnsK,
    KBPKB,
    KBPPKB,
    KBPKN,
    KPKP
};

template <typename T> struct EndgameBase {
    explicit EndgameBase(Color c) : strong_side(c), weak_side(opposite(c)) {}
    virtual ~EndgameBase() = default;
    // Value evaluators answer for the side to move; scaling ones may answer ScaleNone.
    virtual T evaluate(const Position& pos) const = 0;

    const Color strong_side, weak_side;
};

template <EndgameCode E>
using EndgameResult = std::conditional_t<(E < ScalingCodes), Value, ScaleFactor>;

template <EndgameCode E, typename T = EndgameResult<E>> struct Endgame final : EndgameBase<T> {
    explicit Endgame(Color c) : EndgameBase<T>(c) {}
    T evaluate(const Position& pos) const override;
};

// Builds the registry keyed by material; needs the bitboards and Zobrist keys.
// Safe to call again: the registry is rebuilt with identical content.
void init_endgames();

// Registered evaluator for a material key, or null.
const EndgameBase<Value>* find_value_endgame(Key materialKey);
const EndgameBase<ScaleFactor>* find_scaling_endgame(Key materialKey);

// Evaluators that apply by a material pattern rather than one exact key.
const EndgameBase<Value>* kxk_endgame(Color strong);
const EndgameBase<ScaleFactor>* kbpawnsk_endgame(Color strong);
const EndgameBase<ScaleFactor>* kqkrpawns_endgame(Color strong);
const EndgameBase<ScaleFactor>* kpawnsk_endgame(Color strong);
const EndgameBase<ScaleFactor>* kpkp_endgame(Color strong);

// Shared distance helpers, exposed for tests.
int edge_pull(Square s);
int closeness_bonus(Square a, Square b);
int distance_bonus(Square a, Square b);
int corner_pull(Square s);

} // namespace Eval
} // namespace Corvane
