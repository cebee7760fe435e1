// Sixteen bytes looked at in one step, for scans that skip ahead while
// nothing matches.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

// Sixteen bytes in one step, in the compiler's vector type: SIMD registers
// where the target has them, plain code where it has not.
typedef uint8_t ByteVector __attribute__((vector_size(16)));

inline ByteVector VectorAt(const void* p)
{
    ByteVector v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Where the first byte of v below n or equal to c is, 0-15, or 16 for none.
inline unsigned VectorFirstBelowOr(ByteVector v, uint8_t n, uint8_t c)
{
    const ByteVector marks = (v < (ByteVector{} + n)) | (v == (ByteVector{} + c));
    uint64_t half[2];
    std::memcpy(half, &marks, sizeof half);
    for (unsigned i = 0; i < 2; ++i)
        if (half[i])
            return i * 8 + static_cast<unsigned>(std::endian::native == std::endian::little
                                                     ? std::countr_zero(half[i])
                                                     : std::countl_zero(half[i])) /
                               8;
    return 16;
}
