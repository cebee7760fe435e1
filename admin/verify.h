// marqadmin verify: check every listing's board and record what it found.
#pragma once
#include <string>
#include <vector>

extern const char* const VerifyUsage;
extern const char* const VerifyHelp;

// args after "verify"; the current directory is the door's home.
int CmdVerify(const std::vector<std::string>& args);
