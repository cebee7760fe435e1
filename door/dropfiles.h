// Drop-file readers: one per BBS type keyword; each fills DoorSession or ends
// the door with a message.
#pragma once
#include <string>

// Reads the drop file of the (upper-cased) keyword; false when the keyword
// is unknown (ReadConfig then reports it).
bool ReadDropFile(const std::string& keyword);

void ReadDoorSys();     // GAP
void ReadPcboardSys();  // PCB
void ReadSfdoorsDat();  // SF
void ReadDorinfo();     // RBBS
void ReadCallinfoBbs(); // WC
void ReadTribbsSys();   // TRIBBS
void ReadChainTxt();    // WWIV
void ReadDoor32Sys();   // DOOR32

// A name as the board wrote it, shown in code page 437: each UTF-8 sequence
// of a character that has a glyph in the upper half of code page 437 becomes
// that byte; every other byte stays as it is.
std::string NameToCp437(const std::string& text);
