// In-process searches and "eval" in unit tests use the classical evaluation, so that
// they do not depend on which network the build carries.
#pragma once

#include "uci/file_options.h"
#include "uci/options.h"

namespace Corvane::Testing {

inline void use_classical_evaluation() {
    option("Use NNUE").assign("false");
    load_network_from_options();
}

} // namespace Corvane::Testing
