// Text files shown through the console, straight through or a page at a time.
#pragma once
#include <cstdint>
#include <string>

void ShowTextFile(const std::string& fileName, bool paged);
void ShowTextPaged(const std::string& fileName, int16_t linesPerPage);
