// The default network placed into the program at build time.
#pragma once

#include <cstddef>

namespace Corvane::Eval::NNUE {

struct EmbeddedNetwork {
    const unsigned char* data;
    std::size_t size; // 0 when the build found no network file
};

EmbeddedNetwork embedded_network();

} // namespace Corvane::Eval::NNUE
