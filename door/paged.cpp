#include "door/paged.h"

void ShowTextFile(const std::string&, bool) {}
void ShowTextPaged(const std::string&, int16_t) {}
