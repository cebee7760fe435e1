#include "door/startup.h"
#include "platform/exitchain.h"

void DoorInit(int, char**) {}
void DoorExit() {}
void ReadConfig(int, char**) {}
void DoorStartError(const std::string&) { Halt(0); }
void DoorLocalLine(const std::string&) {}
