// What the evaluation derives from the material signature alone, cached per thread.
#pragma once

#include <cstdint>
#include <memory>

#include "board/types.h"
#include "eval/endgame.h"

namespace Corvane {

class Position;

namespace Eval {

struct MaterialEntry {
    Key key;
    const EndgameBase<Value>* evaluation_function;
    const EndgameBase<ScaleFactor>* scaling_function[ColorCount];
    Score imbalance;
    std::int16_t phase;
    std::uint8_t factor[ColorCount];

    bool has_evaluation_function() const { return evaluation_function != nullptr; }
    Value evaluate_specialised(const Position& pos) const {
        return evaluation_function->evaluate(pos);
    }
    // The strong side's scaling evaluator decides when it has an opinion, else the fall-back.
    int scale_factor(const Position& pos, Color strong) const {
        if (scaling_function[strong]) {
            ScaleFactor sf = scaling_function[strong]->evaluate(pos);
            if (sf != ScaleNone) return sf;
        }
        return factor[strong];
    }
};

// One per search thread; entries depend only on their key, so they are never cleared.
class MaterialTable {
public:
    static constexpr int Size = 8192;

    MaterialTable() : entries(new MaterialEntry[Size]()) {}
    MaterialEntry* operator[](Key key) { return &entries[key & (Size - 1)]; }

private:
    std::unique_ptr<MaterialEntry[]> entries;
};

// The filled entry for the position's material, computed on a miss.
MaterialEntry* probe_material(const Position& pos, MaterialTable& table);

} // namespace Eval
} // namespace Corvane
