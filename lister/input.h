// Field input and the description editor.
#pragma once
#include <string>

std::string ReadField(int column, int row, int limit, int warn);
void EditDescription();
// The slot EditDescription stores into when no slot matches the user name
// exactly (the edit screen finds the caller's listing case-blind); 0: none.
extern int EditDescriptionSlot;
