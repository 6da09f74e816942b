// Sizes and file constants of the network: HalfKP 41024 -> 256x2 -> 32 -> 32 -> 1.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Corvane::Eval::NNUE {

constexpr int HalfDimensions    = 256;   // accumulator width per perspective
constexpr int FeatureCount      = 41024; // 64 king squares x 641
constexpr int InputDimensions   = 2 * HalfDimensions;
constexpr int HiddenDimensions  = 32;
constexpr int MaxActiveFeatures = 30;

constexpr std::uint32_t FileVersion            = 0x7AF32F16;
constexpr std::uint32_t FeatureTransformerHash = 0x5D69D7B8;
constexpr std::uint32_t LayerStackHash         = 0x63337156;
constexpr std::uint32_t ArchitectureHash       = FeatureTransformerHash ^ LayerStackHash;
static_assert(ArchitectureHash == 0x3E5AA6EE);

// A longer description is taken for a damaged header rather than read.
constexpr std::uint32_t MaxDescriptionLength = 1 << 20;

// Every field but the description.
constexpr std::size_t NetworkFileFixedSize =
    12 + 4 + 2 * HalfDimensions + 2 * std::size_t(FeatureCount) * HalfDimensions + 4 +
    4 * HiddenDimensions + InputDimensions * HiddenDimensions + 4 * HiddenDimensions +
    HiddenDimensions * HiddenDimensions + 4 + HiddenDimensions;
static_assert(NetworkFileFixedSize == 21022520);

constexpr const char* DefaultNetworkName = "nn-62ef826d1a6d.nnue";

constexpr const char* DefaultNetworkDescription =
    "Features=HalfKP(Friend)[41024->256x2],Network=AffineTransform[1<-32](ClippedReLU[32]("
    "AffineTransform[32<-32](ClippedReLU[32](AffineTransform[32<-512](InputSlice[512(0:512)]))"
    ")))";

} // namespace Corvane::Eval::NNUE
