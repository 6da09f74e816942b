/*
 * Pairs the start address of a linked-in byte range with its length, the distance to its end
 * symbol.
 */
#include "nnue/embedded_network.h"

extern "C" const unsigned char corvane_embedded_network_begin[];
extern "C" const unsigned char corvane_embedded_network_end[];

namespace Corvane::Eval::NNUE {

EmbeddedNetwork embedded_network() {
    return {corvane_embedded_network_begin,
            std::size_t(corvane_embedded_network_end - corvane_embedded_network_begin)};
}

} // namespace Corvane::Eval::NNUE
