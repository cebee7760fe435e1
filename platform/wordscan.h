// Eight bytes looked at in one step: tests on a word loaded from a byte
// buffer (any byte order), for scans that skip ahead while nothing matches.
#pragma once
#include <cstdint>
#include <cstring>

constexpr uint64_t WordOnes = 0x0101010101010101ull;
constexpr uint64_t WordHighs = 0x8080808080808080ull;

inline uint64_t WordAt(const void* p)
{
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Some byte of w is below n (n at most 0x80).
constexpr bool WordHasByteBelow(uint64_t w, uint8_t n)
{
    return ((w - n * WordOnes) & ~w & WordHighs) != 0;
}

// Some byte of w is c.
constexpr bool WordHasByte(uint64_t w, uint8_t c)
{
    return WordHasByteBelow(w ^ (c * WordOnes), 1);
}
