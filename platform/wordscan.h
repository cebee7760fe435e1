// Sixteen bytes looked at in one step, for scans that skip ahead while
// nothing matches.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Sixteen bytes in one step, in the compiler's vector type: SIMD registers
// where the target has them, plain code where it has not.
typedef uint8_t ByteVector __attribute__((vector_size(16)));

inline ByteVector VectorAt(const void* p)
{
    ByteVector v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Where the first lane of marks with any bit set is, 0-15, or 16 for none;
// the lanes of a comparison are all ones or all zeros.
inline unsigned VectorFirstMarked(ByteVector marks)
{
#if defined(__SSE2__)
    __m128i m;
    std::memcpy(&m, &marks, sizeof m);
    const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(m));
    return bits ? static_cast<unsigned>(std::countr_zero(bits)) : 16;
#else
    uint64_t half[2];
    std::memcpy(half, &marks, sizeof half);
    for (unsigned i = 0; i < 2; ++i)
        if (half[i])
            return i * 8 + static_cast<unsigned>(std::endian::native == std::endian::little
                                                     ? std::countr_zero(half[i])
                                                     : std::countl_zero(half[i])) /
                               8;
    return 16;
#endif
}

// Where the first byte of v below n or equal to c is, 0-15, or 16 for none.
inline unsigned VectorFirstBelowOr(ByteVector v, uint8_t n, uint8_t c)
{
    // Below a power of two: no bit set at or above it (one mask, one compare;
    // the target may have no unsigned compare of bytes).
    const ByteVector below = n != 0 && (n & (n - 1)) == 0 ? (v & static_cast<uint8_t>(~(n - 1))) == 0
                                                          : v < (ByteVector{} + n);
    return VectorFirstMarked(below | (v == (ByteVector{} + c)));
}

// Where a and b first differ, 0-15, or 16 where they are the same.
inline unsigned VectorFirstDifferent(ByteVector a, ByteVector b)
{
    return VectorFirstMarked(a != b);
}
