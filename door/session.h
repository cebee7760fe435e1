// The one record of the caller and the line, and the small text helpers the
// door runtime shares.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/textlines.h"

struct LogonClock {
    uint16_t hour, minute, second, hundredths;
};

struct DoorSessionRecord {
    std::string UserName;
    std::string FirstName;
    std::string Alias;
    std::string City;
    std::string Phone;
    bool AnsiGraphics = true;
    int16_t SecurityLevel = 0;
    int32_t BaudRate = 0;   // 0: local mode
    int16_t TimeLimit = 60; // minutes from LogonTime
    int32_t LockedBaud = 0;
    std::string DropPath;
    bool ErrorCorrecting = false;
    int16_t NodeNumber = 1;
    int16_t ComPort = 0; // 0: no port
    int16_t Irq = 0;     // 0: the port's standard line
    LogonClock LogonTime{};
    uint16_t VideoSegment = 0xB800;
};

extern DoorSessionRecord DoorSession;

// Configuration lines 3 and 4, kept as read.
extern std::string ConfigLine3, ConfigLine4;

std::string UpperText(const std::string& text);
std::string TrimBlanks(const std::string& text);

// The number rule of text files: an optional + or - then decimal digits, or
// $ then hex digits. bits is the width of the field the number goes into
// (16 or 32; anything else means 64): a decimal number outside its signed
// range is not a number, hex takes its unsigned range and wraps into the
// signed type ($FFFF is -1 in 16 bits). An empty token gives 0 and true
// (nothing at the end of a file); any other non-number gives false.
bool ParseNumberToken(const std::string& token, int64_t& value, int bits = 32);
// Whole-text conversion ("value" way): leading blanks skipped, the rest must
// be a number of the width; anything else (trailing blanks too) gives 0.
int64_t TextValue(const std::string& text, int bits = 32);

// Reads a text file and hands out lines and numbers the way the door's text
// files are read:
// - a line ends at CR LF, LF or a lone CR; the file ends at its end or at a
//   Ctrl-Z; lines keep at most MaxLine characters, the rest is skipped;
// - ReadLine ("text" way): the line as text; at the end of the file, empty
//   text and no error;
// - ReadNumber ("number" way): blanks, tabs and line ends are skipped (so an
//   empty line takes its number from the next one), the token runs to the
//   first blank or control character and is converted by ParseNumberToken
//   for the given width, then the rest of that line is skipped. Nothing left
//   in the file gives 0 without error; a non-number sets failed;
// - ReadToken: the token ReadNumber would convert, unconverted, with the
//   rest of its line skipped (for fields some boards write their own way);
// - SkipLine ("skip" way): the line is read and ignored.
// Once failed is set it stays set and every later read does nothing
// (ReadLine gives empty text, ReadNumber 0); a read error sets it too.
// The file is read as the lines are asked for, a block at a time, so only
// what the reader takes is read, and memory stays at a block and a line.
struct TextReader {
    static constexpr size_t MaxLine = 255;
    bool failed = false;

    TextReader() = default;
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;
    ~TextReader();
    // Opens a regular file at a Linux path (callers map DOS names with
    // DosPath), without blocking on a FIFO or a device: anything but a
    // regular file, or a file that cannot be opened, gives false.
    bool Open(const std::string& linuxPath);
    bool AtEof();
    std::string ReadLine();
    int64_t ReadNumber(int bits = 32);
    std::string ReadToken();
    void SkipLine();

private:
    FILE* file = nullptr;
    TextBlockReader lines; // the lines' rules for every DOS text file
    // The next byte, or -1 at the end; Next also takes it.
    int Peek();
    void Next();
    void SkipLineEnd();
    void NoteError();
};
