// Lines of DOS text files: CR LF, LF or CR ends a line, Ctrl-Z the file.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// Lines of a text file, read from a stream a block at a time (the stream
// is read ahead: read it through to its end). A line ends at CR LF, LF or
// CR. At most maxLen bytes are kept, the rest of the line is skipped. As in
// DOS text files, Ctrl-Z (0x1A) is the end of the file (what follows, e.g. a
// SAUCE record after an ANSI screen, is not read). A read error shows in
// ferror(f).
struct TextBlockReader {
    FILE* f = nullptr;
    size_t blockSize = 65536;
    std::vector<char> block;
    size_t pos = 0, length = 0;
    bool ended = false;     // nothing more to read
    bool lfPending = false; // a CR ended the block: an LF that starts the next one is its
    std::string carried;    // the kept part of a line that crosses blocks
};
// Returns false at end of file with nothing read.
bool ReadTextLine(TextBlockReader& reader, std::string& line, size_t maxLen = 255);
// The same line seen where it lies, without a copy when it lies whole in
// the block; valid until the next read from reader.
bool ReadTextLineView(TextBlockReader& reader, std::string_view& line, size_t maxLen = 255);
// The file a byte at a time, for readers of words across lines: the next
// byte without taking it, EOF at the end of the file or at its Ctrl-Z;
// TextTakeByte takes the byte TextPeekByte gave.
int TextPeekByte(TextBlockReader& reader);
void TextTakeByte(TextBlockReader& reader);
// The first CR, LF or Ctrl-Z in [from, to), or to. The plain loop is the
// reference; the other looks at sixteen bytes a step.
const char* TextLineEnd(const char* from, const char* to);
const char* TextLineEndPlain(const char* from, const char* to);
