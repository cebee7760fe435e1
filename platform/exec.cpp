#include "platform/exec.h"

std::vector<std::string> SplitCommandLine(const std::string&) { return {}; }
int DosExec(const std::string&, const std::vector<std::string>&) { return -1; }
