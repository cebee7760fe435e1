// Code page 437, the PC's character set: each byte's Unicode character and
// back, and UTF-8 in both directions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The Unicode character shown for a code page 437 byte (0 shows as a space).
char32_t Cp437ToUnicode(uint8_t c);

// The byte for a Unicode character: ASCII as itself, anything else only from
// the upper half (the glyphs of the control bytes would act as controls).
bool UnicodeToCp437(char32_t u, uint8_t& c);

// UTF-8 of a code page 437 byte into out (room for 3); returns its length.
size_t Cp437ToUtf8(uint8_t c, char* out);
std::string Cp437ToUtf8(const std::string& text);

// UTF-8 of a character into out (room for 4); returns its length, or 0 for
// a surrogate or a value beyond U+10FFFF.
size_t Utf8Encode(char32_t u, char* out);

// An incremental UTF-8 decoder: feed it a byte at a time.
struct Utf8Decoder {
    char32_t value = 0;
    char32_t minimum = 0; // the smallest value the sequence's length may carry
    uint8_t need = 0;     // continuation bytes still missing
};

enum class Utf8Step {
    More,    // part of a sequence; feed the next byte
    Char,    // ch holds a character
    Invalid, // the byte (and the sequence it ended) stands for no character
    Broken,  // the pending sequence stopped short; the byte was not used
};

Utf8Step Utf8Feed(Utf8Decoder& d, uint8_t b, char32_t& ch);
inline bool Utf8Pending(const Utf8Decoder& d)
{
    return d.need != 0;
}
inline void Utf8Reset(Utf8Decoder& d)
{
    d = Utf8Decoder{};
}

// Length of the whole valid UTF-8 sequence at text[i] and its character, or
// 0 when none starts there.
size_t Utf8DecodeAt(const std::string& text, size_t i, char32_t& ch);
