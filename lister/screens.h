// Whether the door shows a listing's screen file: one rule for the door and
// the sysop's tool, so the tool never counts or publishes what the door
// would not show.
#pragma once
#include <string>

// A plain name, found whatever its case right in the home's SCREENS
// directory, a regular file the door may open (DOS's test), and neither the
// file nor SCREENS a symbolic link.
bool ScreenFileShown(const std::string& name);
