// Door start-up, configuration and exit.
#pragma once
#include <string>

void DoorInit(int argc, char** argv);
void DoorExit();
void ReadConfig(int argc, char** argv);

// INTERNET=ON among the settings: the forms, cards and search take the
// listings' internet and web addresses. Off by default.
extern bool InternetSetting;

// A start-up error on the local screen only: two BELs, the text, a line end;
// then the door ends with exit code 0.
[[noreturn]] void DoorStartError(const std::string& text);
// A plain line on the local screen (no BELs), for start-up messages.
void DoorLocalLine(const std::string& text);
