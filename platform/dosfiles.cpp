#include "platform/dosfiles.h"
#include "platform/exitchain.h"

std::string DosPath(const std::string& dosName) { return dosName; }
int DosErrorFromErrno(int) { return 0; }
void RunError(int dosError) { Halt(dosError); }
std::string DosGetCurDir() { return "/"; }
bool DosChDir(const std::string&) { return false; }
bool DosMkDir(const std::string&) { return false; }
bool DosDelete(const std::string&) { return false; }
bool DosRename(const std::string&, const std::string&) { return false; }
bool ReadTextLine(FILE*, std::string&, size_t) { return false; }
