// What the last board checks found, per listing: the side file MARQLIN.CHK
// (one record a listing, tied to it and carried along by every save as the
// addresses are) and the first screens in CHECKED\. Written by marqadmin
// verify; the door only reads.
#pragma once
#include <cstdint>
#include <string>

#include "lister/sidefile.h"

extern const SideFileKind CheckFileKind; // MARQLIN.CHK
constexpr const char* CheckScreenDir = "CHECKED";
constexpr size_t CheckScreenLimit = 65536;

struct CheckRecord {
    int64_t tried = 0;        // Unix seconds; 0: never
    int64_t answered = 0;     // the last time the board answered; 0: never
    int64_t failingSince = 0; // the first try without an answer since then; 0: answering
    std::string outcome;      // "answered", "refused", "no such host", "timed out", "closed at once"
    std::string protocol;     // "telnet", "ssh", "rlogin"
    std::string screen;       // file in CHECKED\, "" for none
};

// A record's value: the fields as text separated by tabs. Decode checks
// every field; false for anything else.
std::string EncodeCheckRecord(const CheckRecord& r);
bool DecodeCheckRecord(const std::string& value, CheckRecord& r);

// The record of slot in the door's table in memory; false when none.
bool ListerCheckRecord(int slot, CheckRecord& r);

// The screen's file name for a listing key: 16 hex digits and ".SCR".
std::string CheckScreenName(const std::string& key);
// At most CheckScreenLimit bytes of CHECKED\name; false when it is not a
// plain regular file there.
bool ReadCheckScreen(const std::string& name, std::string& bytes);
// CHECKED\name replaced whole (the directory made when missing).
bool WriteCheckScreen(const std::string& name, const std::string& bytes, std::string& error);
// Screens in CHECKED\ that no record of records names, removed. Hold the
// listing lock.
void RemoveStaleCheckScreens(const SideRecords& records);

// The door's date form, local time: "Sun 1/3/2027".
std::string CheckDateText(int64_t unixSeconds);
// "Last Answered :" or "No Answer Since :" (label) and the date for a record.
void CheckRowText(const CheckRecord& r, std::string& label, std::string& date);
