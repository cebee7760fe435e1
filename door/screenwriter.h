// The local screen's writer: what the ANSI parser finds, done on the cell
// screen, and the door's own local-only drawing. It owns the attribute the
// text is written in and the saved cursor.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "door/ansi.h"

extern const AnsiWriter LocalScreenWriter;

uint8_t WriterAttr();
void WriterSetAttr(uint8_t attr);
void WriterNewLine(); // CR LF
void WriterReset();   // saved cursor 1,1

// Local-only drawing, nothing to the caller: the window cleared in attr and
// the cursor home; the cursor to a 1-based screen position (outside the
// window it stays); text as the sysop's screen shows it in attr (CR, LF, BEL
// and BS act), the attribute left at attr.
void WriterClear(uint8_t attr);
void WriterGoto(int column, int row);
void WriterText(const std::string& text, uint8_t attr);
