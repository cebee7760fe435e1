#include "door/paged.h"

#include <cstdio>

#include "door/ansi.h"
#include "door/console.h"
#include "platform/dosfiles.h"
#include "platform/runerror.h"
#include "platform/screen.h"

namespace {

constexpr int PromptLength = 38;

enum class PromptAnswer { Stop, Nonstop, Continue };

PromptAnswer PagePrompt()
{
    int foreground = DoorForeground();
    int background = DoorBackground();
    DoorColor(15, 0);
    DoorWrite("<S>top, <N>onstop, <ENTER> to continue");
    DoorColor(foreground, background);
    for (;;) {
        uint8_t key = UpperKey(DoorReadKey());
        if (key == 'S') return PromptAnswer::Stop;
        if (key == 'N' || key == KeyEnter) {
            for (int i = 0; i < PromptLength; ++i) DoorWrite("\b \b");
            return key == 'N' ? PromptAnswer::Nonstop : PromptAnswer::Continue;
        }
    }
}

// pageSize lines between prompts; nonstop shows the file without any.
void ShowLines(const std::string& fileName, int pageSize, bool nonstop)
{
    // Screens and the help file are shown only when they are regular files
    // right where they are named, never through a link.
    FILE* f = DosOpenReadText(DosPath(fileName), false);
    if (!f) return;
    LocalAnsiGround();
    int lineCount = 0;
    std::string_view line;
    DoorBlock block;
    DoorStartBlock(block);
    TextBlockReader reader;
    reader.f = f;
    ScreenDeferScroll(true);
    while (ReadTextLineView(reader, line, 255)) {
        DoorWriteFileLine(block, line);
        ++lineCount;
        if (!nonstop && lineCount == pageSize) {
            lineCount = 0;
            DoorSendBlock(block);
            PromptAnswer answer = PagePrompt();
            if (answer == PromptAnswer::Stop) break;
            if (answer == PromptAnswer::Nonstop) nonstop = true;
        }
    }
    DoorSendBlock(block);
    ScreenDeferScroll(false);
    bool readError = std::ferror(f) != 0;
    std::fclose(f);
    if (readError) RunError(100); // disk read error
}

} // namespace

void ShowTextFile(const std::string& fileName, bool paged)
{
    ShowLines(fileName, 24, !paged);
}

void ShowTextPaged(const std::string& fileName, int16_t linesPerPage)
{
    if (linesPerPage < 0) return;
    ShowLines(fileName, linesPerPage, linesPerPage == 0);
}
