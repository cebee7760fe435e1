#include "lister/boxes.h"

uint8_t CenterColumn(const std::string& text, uint8_t width)
{
    return static_cast<uint8_t>(width / 2 - static_cast<uint8_t>(text.size()) / 2);
}
void DrawBoxLine(int, int, int, int, int, int, int, const std::string&, int) {}
void DrawLocalBoxLine(int, int, int, int, int, int, int, const std::string&, int) {}
