#include "door/session.h"

#include "platform/ascii.h"
#include "platform/dosfiles.h"

#include <cstdio>
#include <string_view>

DoorSessionRecord DoorSession;
std::string ConfigLine3, ConfigLine4;

std::string UpperText(const std::string& text)
{
    return AsciiUpperText(text);
}

std::string TrimBlanks(const std::string& text)
{
    size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

static bool HexDigit(char c, int& digit)
{
    if (c >= '0' && c <= '9')
        digit = c - '0';
    else if (c >= 'a' && c <= 'f')
        digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        digit = c - 'A' + 10;
    else
        return false;
    return true;
}

bool ParseNumberToken(const std::string& token, int64_t& value, int bits)
{
    value = 0;
    if (token.empty()) return true;
    if (bits != 16 && bits != 32) bits = 64;
    const int64_t maxValue = bits == 64 ? INT64_MAX : (int64_t{1} << (bits - 1)) - 1;
    const int64_t minValue = bits == 64 ? INT64_MIN : -maxValue - 1;

    if (token[0] == '$') {
        // Hex takes the unsigned range of the width and wraps into the
        // signed type, so $FFFF is -1 in a 16-bit field.
        if (token.size() == 1) return false;
        const uint64_t maxUnsigned = bits == 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1;
        uint64_t u = 0;
        for (size_t i = 1; i < token.size(); ++i) {
            int d;
            if (!HexDigit(token[i], d) || u > (maxUnsigned >> 4)) return false;
            u = (u << 4) | static_cast<uint64_t>(d);
        }
        if (bits == 16)
            value = static_cast<int16_t>(static_cast<uint16_t>(u));
        else if (bits == 32)
            value = static_cast<int32_t>(static_cast<uint32_t>(u));
        else
            value = static_cast<int64_t>(u);
        return true;
    }

    size_t i = 0;
    bool negative = false;
    if (token[0] == '+' || token[0] == '-') {
        negative = token[0] == '-';
        i = 1;
    }
    if (i >= token.size()) return false;
    // Accumulate as a negative number so the most negative value fits.
    int64_t acc = 0;
    for (; i < token.size(); ++i) {
        char c = token[i];
        if (c < '0' || c > '9') return false;
        int d = c - '0';
        if (acc < (minValue + d) / 10) return false;
        acc = acc * 10 - d;
    }
    if (!negative) {
        if (acc < -maxValue) return false;
        acc = -acc;
    }
    value = acc;
    return true;
}

int64_t TextValue(const std::string& text, int bits)
{
    size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) return 0;
    int64_t value;
    if (!ParseNumberToken(text.substr(start), value, bits)) return 0;
    return value;
}

TextReader::~TextReader()
{
    if (file) fclose(file);
}

bool TextReader::Open(const std::string& linuxPath)
{
    if (file) fclose(file);
    failed = false;
    file = DosOpenReadText(linuxPath);
    lines = TextBlockReader{};
    lines.f = file;
    lines.blockSize = 4096; // only what the reader takes is read
    return file != nullptr;
}

// A read error fails the reader where the bytes stop, as the end would.
void TextReader::NoteError()
{
    if (file && lines.ended && ferror(file)) failed = true;
}

int TextReader::Peek()
{
    if (!file) return -1;
    const int c = TextPeekByte(lines);
    if (c < 0) NoteError();
    return c;
}

void TextReader::Next()
{
    TextTakeByte(lines);
}

bool TextReader::AtEof()
{
    return Peek() < 0;
}

// Consume the line end: CR LF, LF or a lone CR.
void TextReader::SkipLineEnd()
{
    int c = Peek();
    if (c == '\r') {
        Next();
        if (Peek() == '\n') Next();
    } else if (c == '\n') {
        Next();
    }
}

std::string TextReader::ReadLine()
{
    if (failed || !file) return {};
    std::string line;
    ReadTextLine(lines, line, MaxLine);
    NoteError();
    return failed ? std::string() : line;
}

void TextReader::SkipLine()
{
    if (failed || !file) return;
    std::string_view rest;
    ReadTextLineView(lines, rest, 0);
    NoteError();
}

std::string TextReader::ReadToken()
{
    if (failed) return {};
    int c = Peek();
    while (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        Next();
        c = Peek();
    }
    std::string token;
    // No number is longer than a line; a longer token cannot convert.
    for (; c > ' '; c = Peek()) {
        if (token.size() <= MaxLine) token.push_back(static_cast<char>(c));
        Next();
    }
    SkipLine();
    return token;
}

int64_t TextReader::ReadNumber(int bits)
{
    if (failed) return 0;
    int64_t value = 0;
    if (!ParseNumberToken(ReadToken(), value, bits)) {
        failed = true;
        return 0;
    }
    return value;
}
