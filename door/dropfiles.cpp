#include "door/dropfiles.h"

bool ReadDropFile(const std::string&) { return false; }
bool DropFileExists(const std::string&) { return false; }
void ReadDoorSys() {}
void ReadPcboardSys() {}
void ReadSfdoorsDat() {}
void ReadDorinfo() {}
void ReadCallinfoBbs() {}
void ReadTribbsSys() {}
void ReadChainTxt() {}
