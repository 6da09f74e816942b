// A zero-filled float array on huge pages where the system grants them: the first-layer
// tables are read at random rows, and small pages would miss the TLB on nearly every row.
#pragma once

#include <cstddef>
#include <new>

#include "platform/memory.h"

namespace Corvane::Trainer {

class LargeFloatArray {
public:
    LargeFloatArray() = default;
    explicit LargeFloatArray(std::size_t n) { assign(n); }
    LargeFloatArray(const LargeFloatArray&)            = delete;
    LargeFloatArray& operator=(const LargeFloatArray&) = delete;
    ~LargeFloatArray() { free_large_pages(values); }

    void assign(std::size_t n) {
        free_large_pages(values);
        values = nullptr;
        count  = n;
        if (n == 0) return;
        values = static_cast<float*>(alloc_large_pages(n * sizeof(float)));
        if (!values) throw std::bad_alloc();
    }
    float* data() { return values; }
    const float* data() const { return values; }
    std::size_t size() const { return count; }
    float& operator[](std::size_t i) { return values[i]; }
    const float& operator[](std::size_t i) const { return values[i]; }

private:
    float* values     = nullptr;
    std::size_t count = 0;
};

} // namespace Corvane::Trainer
