#include "door/ansi.h"

void LocalAnsiWrite(const std::string&) {}
void LocalAnsiChar(char) {}
void LocalAnsiReset() {}
