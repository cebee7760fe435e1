// Framed text boxes drawn one line a call, with a black shadow to the right
// and under the bottom line.
#include "lister/boxes.h"

#include "door/console.h"
#include "door/screenwriter.h"

namespace {

struct BoxChars {
    char topLeft, topRight, bottomLeft, bottomRight, horizontal, vertical;
};

const BoxChars BoxStyles[4] = {
    {'\xC9', '\xBB', '\xC8', '\xBC', '\xCD', '\xBA'},
    {'\xD5', '\xB8', '\xD4', '\xBE', '\xCD', '\xB3'},
    {'\xDA', '\xBF', '\xC0', '\xD9', '\xC4', '\xB3'},
    {'\xD6', '\xB7', '\xD3', '\xBD', '\xC4', '\xBA'},
};

// Styles outside 1 to 4 have no frame of their own; they draw as style 1.
const BoxChars& Style(int style)
{
    return BoxStyles[style >= 1 && style <= 4 ? style - 1 : 0];
}

int Width(int innerWidth)
{
    return innerWidth < 0 ? 0 : innerWidth;
}

// The text's offset from the start column: CenterColumn in the inner width
// plus one. A text wider than the box starts at the first content column.
int TextOffset(const std::string& text, int innerWidth)
{
    if (text.size() > static_cast<size_t>(Width(innerWidth))) return 1;
    return CenterColumn(text, static_cast<uint8_t>(innerWidth)) + 1;
}

std::string Fitted(const std::string& text, int innerWidth)
{
    return text.substr(0, static_cast<size_t>(Width(innerWidth)));
}

// innerWidth blanks with the text placed at the offset the frame gives it.
std::string Content(const std::string& text, int innerWidth)
{
    std::string line(static_cast<size_t>(Width(innerWidth)), ' ');
    std::string t = Fitted(text, innerWidth);
    size_t at = static_cast<size_t>(TextOffset(text, innerWidth) - 1);
    if (at + t.size() > line.size()) at = 0;
    line.replace(at, t.size(), t);
    return line;
}

std::string Rule(char left, char fill, int count, char right)
{
    return left + std::string(static_cast<size_t>(count < 0 ? 0 : count), fill) + right;
}

uint8_t Attribute(int foreground, int background)
{
    uint8_t attr = static_cast<uint8_t>((foreground & 0x0F) | ((background & 0x07) << 4));
    return background >= 8 ? attr | 0x80 : attr;
}

void LocalWrite(int foreground, int background, const std::string& text)
{
    WriterText(text, Attribute(foreground, background));
}

} // namespace

uint8_t CenterColumn(const std::string& text, uint8_t width)
{
    uint8_t length = static_cast<uint8_t>(text.size());
    return static_cast<uint8_t>(width / 2 - length / 2);
}

void DrawBoxLine(int x, int y, int innerWidth, int style, int textColour, int background, int frameColour,
                 const std::string& text, int part)
{
    const BoxChars& c = Style(style);
    int offset = TextOffset(text, innerWidth);
    switch (part) {
    case BoxTop:
        DoorGotoXY(x, y);
        DoorColor(frameColour, background);
        DoorWrite(Rule(c.topLeft, c.horizontal, innerWidth, c.topRight));
        if (!text.empty()) {
            DoorGotoXY(x + offset, y);
            DoorColor(textColour, background);
            DoorWrite(Fitted(text, innerWidth));
        }
        break;
    case BoxMiddle:
        DoorGotoXY(x, y);
        DoorColor(frameColour, background);
        DoorWrite(std::string(1, c.vertical));
        DoorColor(textColour, background);
        DoorWrite(Content(text, innerWidth));
        DoorColor(frameColour, background);
        DoorWrite(std::string(1, c.vertical));
        DoorColor(0, 0);
        DoorWrite(" ");
        break;
    case BoxBottom: {
        std::string rule = Rule(c.bottomLeft, c.horizontal, innerWidth, c.bottomRight);
        DoorGotoXY(x, y);
        DoorColor(frameColour, background);
        DoorWrite(rule);
        DoorColor(0, 0);
        DoorWrite(" ");
        DoorColor(textColour, background);
        DoorGotoXY(x + 1, y + 1);
        DoorColor(0, 0);
        DoorWrite(rule);
        if (!text.empty()) {
            DoorGotoXY(x + offset, y);
            DoorColor(textColour, background);
            DoorWrite(Fitted(text, innerWidth));
        }
        break;
    }
    default: break;
    }
    DoorColor(textColour, background);
}

void DrawTextBox(int x, int y, int innerWidth, int style, int ruleTextColour, int textColour, int background,
                 int frameColour, const std::string& top, const std::string& middle, const std::string& bottom)
{
    DrawBoxLine(x, y, innerWidth, style, ruleTextColour, background, frameColour, top, BoxTop);
    DrawBoxLine(x, y + 1, innerWidth, style, textColour, background, frameColour, middle, BoxMiddle);
    DrawBoxLine(x, y + 2, innerWidth, style, ruleTextColour, background, frameColour, bottom, BoxBottom);
}

void DrawLocalBoxLine(int x, int y, int innerWidth, int style, int textColour, int background, int frameColour,
                      const std::string& text, int part)
{
    const BoxChars& c = Style(style);
    int offset = TextOffset(text, innerWidth);
    switch (part) {
    case BoxTop:
        LocalGoto(x, y);
        LocalWrite(frameColour, background, Rule(c.topLeft, c.horizontal, innerWidth + 1, c.topRight));
        if (!text.empty()) {
            LocalGoto(x + offset, y);
            LocalWrite(textColour, background, Fitted(text, innerWidth));
        }
        break;
    case BoxMiddle:
        // The local line carries one blank before its content, so it is one
        // column wider than the door's.
        LocalGoto(x, y);
        LocalWrite(frameColour, background, std::string(1, c.vertical));
        LocalWrite(textColour, background, " " + Content(text, innerWidth));
        LocalWrite(frameColour, background, std::string(1, c.vertical));
        LocalWrite(0, 0, " ");
        WriterSetAttr(Attribute(textColour, background));
        break;
    case BoxBottom: {
        std::string rule = Rule(c.bottomLeft, c.horizontal, innerWidth + 1, c.bottomRight);
        LocalGoto(x, y);
        LocalWrite(frameColour, background, rule);
        LocalWrite(0, 0, " ");
        LocalGoto(x + 1, y + 1);
        LocalWrite(0, 0, rule);
        if (!text.empty()) {
            LocalGoto(x + offset, y);
            LocalWrite(textColour, background, Fitted(text, innerWidth));
        }
        break;
    }
    default: break;
    }
    WriterSetAttr(Attribute(frameColour, background));
}
