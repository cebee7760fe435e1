#include "lister/input.h"

int EditDescriptionSlot = 0;

std::string ReadField(int, int, int, int) { return {}; }
void EditDescription() {}
