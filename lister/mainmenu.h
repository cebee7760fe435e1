// The lister's main flow: gate, main menu and the ways back to the board.
#pragma once

void ListerMain(); // start-up steps after DoorInit, then the menu loop
void CheckAnsi();
void RunMainMenu();
void ShowMainMenu();
void AddGate();
void ShowListFullScreen();
void ReturnToBoard();
// Drops waiting keys, then reads until an accepted key (upper-cased if asked).
char WaitForKey(const char* accepted, bool upperCase);
