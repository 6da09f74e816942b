// Fixture networks shared by the network tests: made once per process, kept as file bytes.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "nnue/kernels.h"
#include "nnue/memory_buffer.h"
#include "nnue/network.h"
#include "nnue/network_fixture.h"

namespace Corvane::Eval::NNUE::Testing {

// One generated network in both forms: the object and the file image that write_network made from
// it.
struct Fixture {
    RawNetwork network;
    std::string bytes;
};

// Builds a fixture on the first request for its kind and returns the same object from then on; an
// empty `bytes` marks one that is not built yet.
inline const Fixture& fixture(FixtureKind kind) {
    static Fixture fixtures[2];
    // The enumerator's value is the index, so FixtureKind values must stay within 0 and 1.
    Fixture& f = fixtures[int(kind)];
    if (f.bytes.empty()) {
        f.network = make_fixture_network(kind == FixtureKind::Small ? 7 : 11, kind);
        std::ostringstream out;
        write_network(f.network, out);
        f.bytes = out.str();
    }
    return f;
}

inline bool load_bytes(const std::string& bytes, const std::string& name = "test.nnue") {
    MemoryBuffer buffer(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    std::istream in(&buffer);
    return load_network(name, in);
}

inline const std::vector<Implementation>& implementations() {
    static std::vector<Implementation> all = [] {
        std::vector<Implementation> v;
        // The result keeps this order, with Scalar first when available, and leaves out what
        // implementation_available refuses.
        for (auto impl : {Implementation::Scalar, Implementation::Avx2, Implementation::Neon,
                          Implementation::Simd128})
            if (implementation_available(impl)) v.push_back(impl);
        return v;
    }();
    return all;
}

inline const char* implementation_name(Implementation impl) {
    switch (impl) {
    case Implementation::Avx2: return "avx2";
    case Implementation::Neon: return "neon";
    case Implementation::Simd128: return "simd128";
    // Scalar shares this branch with any value not listed above.
    default: return "scalar";
    }
}

} // namespace Corvane::Eval::NNUE::Testing
