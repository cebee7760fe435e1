#include "platform/line.h"

void LineLoadPortsConfig() {}
void LineBind(int, const std::string&) {}
std::string LineTarget(int) { return ""; }
bool LineUsesStdio() { return false; }
void LineBindMemory(int) {}
std::string LineTakeOutput(int) { return ""; }
void LinePushInput(int, const std::string&) {}
void LineSetCarrier(int, bool) {}
