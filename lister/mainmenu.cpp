#include "lister/mainmenu.h"

void ListerMain() {}
void CheckAnsi() {}
void RunMainMenu() {}
void ShowMainMenu() {}
void AddGate() {}
void ShowListFullScreen() {}
void ReturnToBoard() {}
char WaitForKey(const char*, bool) { return 0; }
