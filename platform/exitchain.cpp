#include "platform/exitchain.h"
#include <cstdlib>

void ExitProcAdd(ExitProc) {}
void Halt(int code) { std::exit(code); }
void ExitInstallSignals() {}
