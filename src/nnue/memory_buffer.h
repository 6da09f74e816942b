// A read-only stream buffer over bytes in memory, so the built-in network goes through
// the same reader as a file.
#pragma once

#include <cstddef>
#include <streambuf>

namespace Corvane::Eval::NNUE {

class MemoryBuffer : public std::streambuf {
public:
    MemoryBuffer(const unsigned char* data, std::size_t size) {
        // The get area is only read; streambuf just has no const interface.
        char* begin = const_cast<char*>(reinterpret_cast<const char*>(data));
        setg(begin, begin, begin + size);
    }
};

} // namespace Corvane::Eval::NNUE
