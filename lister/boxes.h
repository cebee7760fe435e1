// Framed text boxes, one line a call, with a black shadow.
#pragma once
#include <cstdint>
#include <string>

enum BoxPart { BoxTop = 1, BoxMiddle = 2, BoxBottom = 3 };

uint8_t CenterColumn(const std::string& text, uint8_t width);
void DrawBoxLine(int x, int y, int innerWidth, int style, int textColour, int background, int frameColour,
                 const std::string& text, int part);
void DrawLocalBoxLine(int x, int y, int innerWidth, int style, int textColour, int background, int frameColour,
                      const std::string& text, int part);
// A box around one line of text: the top and bottom rules (each may carry a
// text of its own, in ruleTextColour) and the middle line in textColour.
void DrawTextBox(int x, int y, int innerWidth, int style, int ruleTextColour, int textColour, int background,
                 int frameColour, const std::string& top, const std::string& middle, const std::string& bottom);
