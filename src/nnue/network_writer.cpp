/*
 * Converts a network between its arrays and the bytes of the file. Both directions go through the
 * same steps in the same order: header, description, transformer block, layer block, with a tag
 * before each block. The order of calls in the reader and the writer is the format, so a change to
 * one must be made in the other.
 */
#include "nnue/network_writer.h"

namespace Corvane::Eval::NNUE {

namespace {

// Writes the low byte first on any host. An int16 of -2 widens to 0xFFFFFFFE and its two low bytes
// go out as FE FF. T can have at most 4 bytes.
template <typename T> void put(std::vector<char>& bytes, T value) {
    auto v = static_cast<std::uint32_t>(value);
    for (std::size_t b = 0; b < sizeof(T); ++b) bytes.push_back(char((v >> (8 * b)) & 0xFF));
}

template <typename T> void put_all(std::vector<char>& bytes, const std::vector<T>& values) {
    for (T v : values) put(bytes, v);
}

// The narrowing at the end restores the sign: FE FF gives 0xFFFE, which as an int16 is -2. On a
// short read the value stays untouched.
template <typename T> bool take(std::istream& in, T& value) {
    unsigned char b[sizeof(T)];
    if (!in.read(reinterpret_cast<char*>(b), sizeof(T))) return false;
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v |= std::uint32_t(b[i]) << (8 * i);
    value = T(v);
    return true;
}

// The vector's present size decides how much is read, so it must be set beforehand.
template <typename T> bool take_all(std::istream& in, std::vector<T>& values) {
    for (T& v : values)
        if (!take(in, v)) return false;
    return true;
}

bool take_tag(std::istream& in, std::uint32_t expected) {
    std::uint32_t v = 0;
    return take(in, v) && v == expected;
}

} // namespace

bool read_network(std::istream& in, RawNetwork& network) {
    std::uint32_t length = 0;
    // The length is checked before it is used, so a damaged header cannot cause a huge allocation.
    // A failure further on leaves the network partly overwritten.
    if (!take_tag(in, FileVersion) || !take_tag(in, ArchitectureHash) || !take(in, length) ||
        length > MaxDescriptionLength)
        return false;
    network.description.assign(length, '\0');
    if (!in.read(network.description.data(), std::streamsize(length))) return false;
    if (!take_tag(in, FeatureTransformerHash) || !take_all(in, network.transformerBiases) ||
        !take_all(in, network.transformerWeights) || !take_tag(in, LayerStackHash) ||
        !take_all(in, network.hidden1Biases) || !take_all(in, network.hidden1Weights) ||
        !take_all(in, network.hidden2Biases) || !take_all(in, network.hidden2Weights) ||
        !take(in, network.outputBias) || !take_all(in, network.outputWeights))
        return false;
    // Trailing bytes mean another layout, whatever the header says.
    return in.peek() == std::istream::traits_type::eof();
}

// For the result to be readable again, the arrays must keep their default sizes and the
// description must not exceed MaxDescriptionLength.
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
    // The stream is not flushed here, so an error that shows up only on flushing is not part of
    // the result.
    return bool(out);
}

} // namespace Corvane::Eval::NNUE
