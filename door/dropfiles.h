// Drop-file readers: one per BBS type keyword; each fills DoorSession or ends
// the door with a message.
#pragma once
#include <string>

// Reads the drop file of the (upper-cased) keyword; false when the keyword
// is unknown (ReadConfig then reports it).
bool ReadDropFile(const std::string& keyword);
bool DropFileExists(const std::string& dosName);

void ReadDoorSys();      // GAP
void ReadPcboardSys();   // PCB
void ReadSfdoorsDat();   // SF
void ReadDorinfo();      // RBBS
void ReadCallinfoBbs();  // WC
void ReadTribbsSys();    // TRIBBS
void ReadChainTxt();     // WWIV
