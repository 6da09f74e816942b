#include "nnue/network_writer.h"

namespace Corvane::Eval::NNUE {

namespace {

template <typename T> void put(std::vector<char>& bytes, T value) {
    auto v = static_cast<std::uint32_t>(value);
    for (std::size_t b = 0; b < sizeof(T); ++b) bytes.push_back(char((v >> (8 * b)) & 0xFF));
}

template <typename T> void put_all(std::vector<char>& bytes, const std::vector<T>& values) {
    for (T v : values) put(bytes, v);
}

} // namespace

bool write_network(const RawNetwork& network, std::ostream& out) {
    std::vector<char> bytes;
    bytes.reserve(NetworkFileFixedSize + network.description.size());
    put(bytes, FileVersion);
    put(bytes, ArchitectureHash);
    put(bytes, std::uint32_t(network.description.size()));
    bytes.insert(bytes.end(), network.description.begin(), network.description.end());
    put(bytes, FeatureTransformerHash);
    put_all(bytes, network.transformerBiases);
    put_all(bytes, network.transformerWeights);
    put(bytes, LayerStackHash);
    put_all(bytes, network.hidden1Biases);
    put_all(bytes, network.hidden1Weights);
    put_all(bytes, network.hidden2Biases);
    put_all(bytes, network.hidden2Weights);
    put(bytes, network.outputBias);
    put_all(bytes, network.outputWeights);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

} // namespace Corvane::Eval::NNUE
