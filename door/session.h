// The one record of the caller and the line, and the small text helpers the
// door runtime shares.
#pragma once
#include <cstdint>
#include <string>

struct LogonClock { uint16_t hour, minute, second, hundredths; };

struct DoorSessionRecord {
    std::string UserName;
    std::string FirstName;
    std::string Alias;
    std::string City;
    std::string Phone;
    bool AnsiGraphics = true;
    int16_t SecurityLevel = 0;
    int32_t BaudRate = 0;          // 0: local mode
    int16_t TimeLimit = 60;        // minutes from LogonTime
    int32_t LockedBaud = 0;
    std::string DropPath;
    bool ErrorCorrecting = false;
    int16_t NodeNumber = 1;
    int16_t ComPort = 0;           // 0: no port
    int16_t Irq = 0;               // 0: the port's standard line
    LogonClock LogonTime{};
    uint16_t VideoSegment = 0xB800;
};

extern DoorSessionRecord DoorSession;

// Configuration lines 3 and 4, kept as read.
extern std::string ConfigLine3, ConfigLine4;

std::string UpperText(const std::string& text);
std::string TrimBlanks(const std::string& text);

// The number rule of text files: a token after skipped blanks, tabs and line
// ends; sign and decimal digits or $ and hex digits. ok is false for a token
// that is not a number; an empty token at end of file is 0.
bool ParseNumberToken(const std::string& token, int64_t& value);
// Whole-text conversion ("value" way): leading blanks skipped, the rest must
// be a number; anything else gives 0.
int64_t TextValue(const std::string& text);

// Reads numbers and lines from a text file the way the door's text files are
// read: lines of at most 255 characters, numbers that may span line ends.
struct TextReader {
    std::string data;     // whole file
    size_t pos = 0;
    bool failed = false;  // a read failed; later reads do nothing
    bool Open(const std::string& linuxPath);
    bool AtEof() const { return pos >= data.size(); }
    std::string ReadLine();                  // "text" way
    int64_t ReadNumber();                    // "number" way, sets failed on error
    void SkipLine();
};
