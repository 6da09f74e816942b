// Damage to a valid file, read from fuzz input: the file targets start from a real file
// and let the input say what to overwrite, fill, cut off or append, so a few bytes of input
// reach deep into files of megabytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace CorvaneFuzz {

// A part of the file the input addresses, so that small parts are not lost in big ones.
struct Region {
    std::size_t begin, size;
};

class InputReader {
public:
    InputReader(const std::uint8_t* data, std::size_t size) : at(data), end(data + size) {}
    bool done() const { return at >= end; }
    std::uint8_t byte() { return at < end ? *at++ : 0; }
    std::uint32_t u16() { return byte() | std::uint32_t(byte()) << 8; }
    std::uint32_t u32() { return u16() | u16() << 16; }

private:
    const std::uint8_t* at;
    const std::uint8_t* end;
};

// Operations, each led by a byte: 0 write up to 15 bytes, 1 fill a stretch with one byte
// value, 2 cut the file, 3 append up to 255 bytes. Positions are fractions of a region.
inline void damage(std::string& file, const std::vector<Region>& regions, InputReader& in,
                   std::size_t maxGrowth = 1 << 16) {
    const std::size_t limit = file.size() + maxGrowth;
    auto pick               = [&](std::uint32_t fraction, const Region& r) {
        return r.begin + std::size_t(std::uint64_t(fraction) * r.size >> 16);
    };
    for (int ops = 0; ops < 32 && !in.done(); ++ops) {
        const std::uint8_t op = in.byte() % 4;
        if (op == 2) {
            file.resize(std::size_t(std::uint64_t(in.u32()) * file.size() >> 32));
            continue;
        }
        if (op == 3) {
            std::size_t n = in.byte();
            while (n-- && file.size() < limit) file += char(in.byte());
            continue;
        }
        const Region& r        = regions[in.byte() % regions.size()];
        const std::size_t from = pick(in.u16(), r);
        if (op == 0) {
            std::size_t n = in.byte() % 16;
            for (std::size_t i = 0; i < n; ++i) {
                char c = char(in.byte());
                if (from + i < file.size()) file[from + i] = c;
            }
        } else {
            std::size_t length = std::size_t(std::uint64_t(in.u16()) * r.size >> 16) + 1;
            char value         = char(in.byte());
            for (std::size_t i = from; i < from + length && i < file.size(); ++i) file[i] = value;
        }
    }
}

} // namespace CorvaneFuzz
