// The local ANSI language: a parser that splits bytes into runs of text,
// control bytes and complete escape sequences and hands each to a writer,
// which acts on a screen. The parser knows no screen; the local screen's
// writer (door/screenwriter.h) knows no parsing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// What a writer does with what the parser finds.
struct AnsiWriter {
    // The bytes from a glyph (20-7E, 80-FF) to the end of what came: the
    // writer takes glyphs from the first up to one that is not a glyph and
    // says how many (at least one); the parser reads on after them.
    size_t (*text)(const uint8_t* glyphs, size_t count);
    // A control byte (00-1F but ESC, and DEL).
    void (*control)(uint8_t c);
    // ESC and what followed it when that starts no CSI: ESC ESC (the second
    // ESC begins the next sequence) or ESC and one byte.
    void (*escape)(const uint8_t* bytes, size_t length);
    // ESC [, parameter bytes (digits, and semicolons after the first digit),
    // then the final byte: any byte that is not a parameter. Parameter bytes
    // beyond ParamMax are lost.
    void (*csi)(const uint8_t* params, size_t length, uint8_t final);
};

enum class AnsiState : uint8_t {
    Ground,   // text and C0 controls
    Escape,   // after ESC
    CsiEntry, // after ESC [ (CSI), no parameter yet
    CsiParam, // parameter digits and semicolons, until the final byte
};

struct AnsiParser {
    static constexpr size_t ParamMax = 253;
    AnsiState state = AnsiState::Ground;
    uint8_t params[ParamMax];
    size_t paramLength = 0;
};

// Bytes in, in any pieces: a sequence cut between two calls acts once whole.
void AnsiParse(AnsiParser& parser, const AnsiWriter& writer, const uint8_t* bytes, size_t length);

// The door's local screen: its parser and the screen writer.
void LocalAnsiWrite(const std::string& text);
void LocalAnsiWrite(const char* text, size_t length);
// What reading sequence, the colour sequence of attr (AttrToAnsi), does.
void LocalAnsiColour(uint8_t attr, const std::string& sequence);
void LocalAnsiChar(char c);
void LocalAnsiReset(); // idle state, saved cursor 1,1 (tests)
// Back to the ground state, a sequence in progress dropped: each shown file
// starts there and leaves nothing half-read for the door's own text.
void LocalAnsiGround();
// A shown file's line, the ground state, and the door's line end: CR LF in
// colour 7 on 0 with the colour put back (colourEnd), or a plain CR LF. The
// same as LocalAnsiWrite, LocalAnsiGround and the line end's calls in turn.
void LocalAnsiFileLine(const char* text, size_t length, bool colourEnd);
