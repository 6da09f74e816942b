// In-process searches and "eval" in unit tests use the classical evaluation, so that
// they do not depend on which network the build carries.
#pragma once

#include "nnue/network_setup.h"
#include "uci/options.h"

namespace Corvane::Testing {

inline void use_classical_evaluation() {
    option("Use NNUE").assign("false");
    Eval::NNUE::init();
}

} // namespace Corvane::Testing
