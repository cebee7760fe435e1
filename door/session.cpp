#include "door/session.h"

DoorSessionRecord DoorSession;
std::string ConfigLine3, ConfigLine4;

std::string UpperText(const std::string& text) { return text; }
std::string TrimBlanks(const std::string& text) { return text; }
bool ParseNumberToken(const std::string&, int64_t& value) { value = 0; return true; }
int64_t TextValue(const std::string&) { return 0; }
bool TextReader::Open(const std::string&) { return false; }
std::string TextReader::ReadLine() { return {}; }
int64_t TextReader::ReadNumber() { return 0; }
void TextReader::SkipLine() {}
