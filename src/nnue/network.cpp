/*
 * Owns the network's two parameter blocks and fills them from a stream. load_network replaces both
 * blocks and then calls read_network, which checks the header and section hashes as it goes and
 * brings the hidden layers into the order inference reads. The blocks are global, so nothing may
 * evaluate while a load runs. A false result can leave them partly filled, and the previous
 * network is gone by then.
 */
#include "nnue/network.h"

#include <cstdlib>
#include <cstring>

#include "platform/memory.h"

namespace Corvane::Eval::NNUE {

FeatureTransformer* featureTransformer = nullptr;
LayerStack* layerStack                 = nullptr;
std::optional<std::string> loadedNetworkName;
std::uint32_t networkGeneration = 0;

namespace {

// The pointers are cleared as well as freed, so a later read_network refuses instead of writing
// into released memory.
void release_blocks() {
    free_large_pages(featureTransformer);
    featureTransformer = nullptr;
    free_aligned(layerStack);
    layerStack = nullptr;
}

// Reads count little-endian integers of type T, assembled byte by byte.
template <typename T> void read_little_endian(std::istream& in, T* out, std::size_t count) {
    unsigned char buffer[4096];
    constexpr std::size_t PerChunk = sizeof(buffer) / sizeof(T);
    while (count > 0 && in) {
        std::size_t n = count < PerChunk ? count : PerChunk;
        in.read(reinterpret_cast<char*>(buffer), std::streamsize(n * sizeof(T)));
        if (!in) return;
        for (std::size_t i = 0; i < n; ++i) {
            std::uint32_t v = 0;
            for (std::size_t b = 0; b < sizeof(T); ++b)
                v |= std::uint32_t(buffer[i * sizeof(T) + b]) << (8 * b);
            // The cast restores the sign: bytes FE FF assemble to 0xFFFE, which is -2 as a 16-bit
            // value. T may have at most four bytes, the width of v.
            out[i] = T(v);
        }
        out += n;
        count -= n;
    }
}

// Gives 0 when the stream runs short, so callers test the stream as well as the value.
std::uint32_t read_u32(std::istream& in) {
    std::uint32_t v = 0;
    read_little_endian(in, &v, 1);
    return v;
}

// Reads and discards instead of seeking, because MemoryBuffer implements no seek.
void skip_bytes(std::istream& in, std::uint32_t count) {
    char buffer[4096];
    while (count > 0 && in) {
        std::uint32_t n = count < sizeof(buffer) ? count : std::uint32_t(sizeof(buffer));
        in.read(buffer, n);
        count -= n;
    }
}

template <int Inputs> bool read_hidden_layer(std::istream& in, HiddenLayer<Inputs>& layer) {
    read_little_endian(in, layer.biases, HiddenDimensions);
    std::int8_t rows[HiddenDimensions * Inputs];
    read_little_endian(in, rows, HiddenDimensions * Inputs);
    if (!in) return false;
    // The file stores one row of inputs per output. In the first layer, output 1, input 5 comes
    // from 1 * 512 + 5 = 517 and goes to 128 + 4 + 1 = 133.
    for (int j = 0; j < HiddenDimensions; ++j)
        for (int k = 0; k < Inputs; ++k)
            layer.weights[grouped_weight_index(j, k)] = rows[j * Inputs + k];
    // Must follow the regrouping, as it picks the block and moves weights within the final
    // arrangement.
    prepare_hidden_layer(layer);
    return true;
}

} // namespace

bool read_network(std::istream& in) {
    if (!featureTransformer || !layerStack) return false;
    // Counted before any reading, so even a failed attempt changes the generation, since it may
    // have overwritten weights. Zero is skipped on wrap-around and keeps meaning that no read has
    // begun.
    if (++networkGeneration == 0) ++networkGeneration;

    std::uint32_t version      = read_u32(in);
    std::uint32_t architecture = read_u32(in);
    std::uint32_t length       = read_u32(in);
    if (!in || version != FileVersion || length > MaxDescriptionLength) return false;
    skip_bytes(in, length);
    if (!in || architecture != ArchitectureHash) return false;

    if (read_u32(in) != FeatureTransformerHash || !in) return false;
    read_little_endian(in, featureTransformer->biases, HalfDimensions);
    read_little_endian(in, &featureTransformer->weights[0][0],
                       std::size_t(FeatureCount) * HalfDimensions);
    if (!in) return false;

    if (read_u32(in) != LayerStackHash || !in) return false;
    if (!read_hidden_layer(in, layerStack->hidden1)) return false;
    if (!read_hidden_layer(in, layerStack->hidden2)) return false;
    read_little_endian(in, &layerStack->output.bias, 1);
    read_little_endian(in, layerStack->output.weights, HiddenDimensions);
    // The file must end exactly here; a single extra byte makes the load fail.
    return in && in.peek() == std::istream::traits_type::eof();
}

bool load_network(const std::string& name, std::istream& in) {
    // A failed allocation leaves a null block, which read_network rejects.
    void* transformer = alloc_large_pages(sizeof(FeatureTransformer));
    free_large_pages(featureTransformer);
    featureTransformer = static_cast<FeatureTransformer*>(transformer);
    void* stack        = alloc_aligned(64, sizeof(LayerStack));
    // Zeroes mean short blocks and no overflow weights, so the layers hold valid counts even if
    // reading stops before their preparation.
    if (stack) std::memset(stack, 0, sizeof(LayerStack));
    free_aligned(layerStack);
    layerStack = static_cast<LayerStack*>(stack);
    // Registered after the allocators' own bookkeeping exists, so it runs before that
    // is torn down at exit.
    static const bool releaseAtExit = std::atexit(release_blocks) == 0;
    (void)releaseAtExit;
    return read_network(in);
}

} // namespace Corvane::Eval::NNUE
