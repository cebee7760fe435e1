// What the last board checks found, per listing: MARQLIN.CHK in the home
// (one text line a listing, tied to it by its key) and the first screens in
// CHECKED\. Written by marqadmin under MARQLIN.LCK; the door only reads.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr const char* CheckFileName = "MARQLIN.CHK";
constexpr const char* CheckScreenDir = "CHECKED";
// A larger MARQLIN.CHK is taken as damaged and read as empty.
constexpr int64_t CheckFileLimit = 1 << 20;
constexpr size_t CheckScreenLimit = 65536;

struct CheckRecord {
    std::string key;          // the listing's key
    int64_t tried = 0;        // Unix seconds; 0: never
    int64_t answered = 0;     // last time the board answered; 0: never
    int64_t failingSince = 0; // first try without an answer since then; 0: answering
    std::string outcome;      // "answered", "refused", "no such host", "timed out", "closed at once"
    std::string protocol;     // "telnet", "ssh", "rlogin"
    std::string screen;       // file in CHECKED\, "" for none
};

// The records as MARQLIN.CHK holds them; none when it is missing, not a
// regular file, too large or unreadable. Lines that do not parse are passed
// over.
std::vector<CheckRecord> ReadCheckRecords();
std::string CheckRecordsText(const std::vector<CheckRecord>& records);
std::vector<CheckRecord> ParseCheckRecords(const std::string& text);
const CheckRecord* FindCheckRecord(const std::vector<CheckRecord>& records, const std::string& key);

// Replaces MARQLIN.CHK whole (atomically). Hold the listing lock.
bool WriteCheckRecords(const std::vector<CheckRecord>& records, std::string& error);

// The screen's file name for a key: 16 hex digits and ".SCR".
std::string CheckScreenName(const std::string& key);
// At most CheckScreenLimit bytes of CHECKED\name; false when it is not a
// plain regular file there.
bool ReadCheckScreen(const std::string& name, std::string& bytes);
// CHECKED\name replaced whole (the directory made when missing).
bool WriteCheckScreen(const std::string& name, const std::string& bytes, std::string& error);
// Screens in CHECKED\ that no record names, removed. Hold the listing lock.
void RemoveStaleCheckScreens(const std::vector<CheckRecord>& records);

// The door's date form, local time: "Sun 1/3/2027".
std::string CheckDateText(int64_t unixSeconds);
