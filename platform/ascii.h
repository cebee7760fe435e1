// Letters by the ASCII rules only: the door's names and keys are code page
// 437, whose upper half no locale may change.
#pragma once
#include <string>
#include <string_view>

inline char AsciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline char AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string AsciiUpperText(std::string text)
{
    for (char& c : text) c = AsciiUpper(c);
    return text;
}

inline std::string AsciiLowerText(std::string text)
{
    for (char& c : text) c = AsciiLower(c);
    return text;
}

inline bool AsciiSameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    return true;
}
