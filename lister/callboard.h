// Calling a listed board from its card, and the card's row of when the
// board last answered a check.
#pragma once
#include "lister/listing_record.h"

constexpr const char* ConnectLogName = "CONNECT.LOG";
// The card's row for the last check.
constexpr int CheckedRow = 5;

// CONNECT=ON and the listing's address is telnet or rlogin.
bool CardCallable(const Listing& listing, int slot);
// The key of the call on the card ("C") and its place in the ANSI bar.
constexpr char CallKey = 'C';
void DrawCallInBar();
// Connects the caller to the board of slot, relays until one side ends,
// then says how it ended and waits for a key.
void CallListedBoard(int slot);
// "Last answered :" or "No answer since :" and the date, when the listing
// has an address and a check record.
void ShowCheckedRow(int slot);
