// Drop-file readers. Each reader finds its file in DropPath (whatever the
// case of the name on disk), takes the values it needs into DoorSession and
// ends the door with a start-up message on any trouble.
#include "door/dropfiles.h"

#include "door/session.h"
#include "door/startup.h"
#include "platform/cp437.h"
#include "platform/dosfiles.h"
#include "platform/line.h"
#include "platform/render.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <unistd.h>

// ---------------------------------------------------------------------------
// Shared pieces

// Messages show the drop path the sysop wrote, in capitals.
static std::string ShownPath()
{
    return UpperText(DoorSession.DropPath);
}

[[noreturn]] static void DropFileNotFound(const std::string& shownName)
{
    DoorStartError("\xfe ERROR: " + ShownPath() + shownName + " not found!");
}

[[noreturn]] static void DropFileOpenError(const std::string& shownName)
{
    DoorStartError("\xfe ERROR opening file:  " + ShownPath() + shownName + "!");
}

[[noreturn]] static void DropFileReadError(const std::string& shownName)
{
    DoorStartError("\xfe ERROR reading from file: " + ShownPath() + shownName + "!");
}

// The common start of a text reader: the file must exist and open.
static void OpenTextDropFile(TextReader& reader, const std::string& fileName, const std::string& shownName)
{
    std::string dosName = DoorSession.DropPath + fileName;
    if (!DosFileExists(dosName)) DropFileNotFound(shownName);
    std::string path = DosPath(dosName);
    if (!reader.Open(path)) DropFileOpenError(shownName);
}

static void SkipLines(TextReader& reader, int count)
{
    for (int i = 0; i < count; ++i) reader.SkipLine();
}

// "port digit": the fourth character of the line as one digit (COM1 -> 1).
static int16_t PortDigit(const std::string& line)
{
    if (line.size() < 4 || line[3] < '0' || line[3] > '9') return 0;
    return static_cast<int16_t>(line[3] - '0');
}

static int16_t ReadNumber16(TextReader& reader)
{
    return static_cast<int16_t>(reader.ReadNumber(16));
}

static int32_t ReadNumber32(TextReader& reader)
{
    return static_cast<int32_t>(reader.ReadNumber(32));
}

static bool IsLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

static bool IsWord(const std::string& token)
{
    if (token.empty()) return false;
    for (char c : token)
        if (!IsLetter(c)) return false;
    return true;
}

// ShortString 255: a joined name is cut like any other text.
static std::string ShortText(const std::string& text)
{
    return text.size() > 255 ? text.substr(0, 255) : text;
}

// ---------------------------------------------------------------------------
// UTF-8 names in code page 437

std::string NameToCp437(const std::string& text)
{
    std::string shown;
    shown.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t ch;
        size_t length = Utf8DecodeAt(text, i, ch);
        uint8_t glyph;
        if (length && UnicodeToCp437(ch, glyph)) {
            shown += static_cast<char>(glyph);
            i += length;
        } else if (length) {
            shown.append(text, i, length);
            i += length;
        } else {
            shown += text[i++];
        }
    }
    return shown;
}

static std::string ReadName(TextReader& reader)
{
    return NameToCp437(reader.ReadLine());
}

// ---------------------------------------------------------------------------
// DOOR.SYS

void ReadDoorSys()
{
    TextReader reader;
    OpenTextDropFile(reader, "door.sys", "DOOR.SYS");
    DoorSessionRecord& s = DoorSession;
    s.ComPort = PortDigit(reader.ReadLine()); // 1
    if (s.ComPort != 0) {
        s.BaudRate = ReadNumber32(reader); // 2
    } else {
        reader.SkipLine();
        s.BaudRate = 0;
    }
    reader.SkipLine();                          // 3
    s.NodeNumber = ReadNumber16(reader);        // 4
    SkipLines(reader, 5);                       // 5-9
    s.UserName = ReadName(reader);              // 10
    s.City = ReadName(reader);                  // 11
    s.Phone = reader.ReadLine();                // 12
    SkipLines(reader, 2);                       // 13, 14
    s.SecurityLevel = ReadNumber16(reader);     // 15
    SkipLines(reader, 3);                       // 16-18
    s.TimeLimit = ReadNumber16(reader);         // 19
    s.AnsiGraphics = reader.ReadLine() == "GR"; // 20
    SkipLines(reader, 15);                      // 21-35
    s.Alias = ReadName(reader);                 // 36
    reader.SkipLine();                          // 37
    if (reader.ReadLine() == "Y")               // 38
        s.ErrorCorrecting = true;
    if (reader.failed) DoorStartError("\xfe ERROR: Could not read from file: " + ShownPath() + "DOOR.SYS");
}

// ---------------------------------------------------------------------------
// DORINFO1.DEF

static bool IsDorinfoName(const std::string& name)
{
    std::string upper = UpperText(name);
    return upper.size() == 12 && upper.compare(0, 7, "DORINFO") == 0 && upper.compare(8, 4, ".DEF") == 0;
}

// Boards write DORINFOn.DEF for node n. Without DORINFO1.DEF the one other
// DORINFO?.DEF in the drop directory is the file of this node's path.
static std::string DorinfoFileName()
{
    const std::string first = "dorinfo1.def";
    if (DosFileExists(DoorSession.DropPath + first)) return first;
    std::string path = DosPath(DoorSession.DropPath + first);
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::string found;
    int count = 0;
    for (const std::string& name : DosDirectoryNames(dir)) {
        if (!IsDorinfoName(name) || UpperText(name) == "DORINFO1.DEF" ||
            DosEntryKind(dir + name, true) != DosEntry::File)
            continue;
        found = name;
        ++count;
    }
    return count == 1 ? found : first;
}

void ReadDorinfo()
{
    std::string fileName = DorinfoFileName();
    std::string shownName = UpperText(fileName);
    TextReader reader;
    OpenTextDropFile(reader, fileName, shownName);
    DoorSessionRecord& s = DoorSession;
    SkipLines(reader, 3);                     // 1-3
    s.ComPort = PortDigit(reader.ReadLine()); // 4
    s.BaudRate = ReadNumber32(reader);        // 5
    reader.SkipLine();                        // 6
    std::string firstName = ReadName(reader); // 7
    std::string lastName = ReadName(reader);  // 8
    s.UserName = ShortText(firstName + " " + lastName);
    s.Alias = s.UserName;
    s.City = ReadName(reader); // 9
    // 1 is IBM graphics characters with ANSI, 2 plain ANSI; both take ANSI.
    std::string graphics = reader.ReadLine(); // 10
    s.AnsiGraphics = graphics == "1" || graphics == "2";
    s.SecurityLevel = ReadNumber16(reader); // 11
    s.TimeLimit = ReadNumber16(reader);     // 12
    if (reader.failed) DropFileReadError(shownName);
}

// ---------------------------------------------------------------------------
// CALLINFO.BBS

void ReadCallinfoBbs()
{
    TextReader reader;
    OpenTextDropFile(reader, "callinfo.bbs", "CALLINFO.BBS");
    DoorSessionRecord& s = DoorSession;
    s.UserName = ReadName(reader); // 1
    s.Alias = s.UserName;
    bool speedListed = true;
    switch (TextValue(reader.ReadLine(), 32)) { // 2
    case 0: s.BaudRate = 2400; break;
    case 1: s.BaudRate = 300; break;
    case 2: s.BaudRate = 1200; break;
    case 3: s.BaudRate = 9600; break;
    case 4: s.BaudRate = 19200; break;
    case 5: s.BaudRate = 0; break;
    case 6: s.BaudRate = 38400; break;
    default: speedListed = false; break;
    }
    s.City = ReadName(reader);                     // 3
    s.SecurityLevel = ReadNumber16(reader);        // 4
    s.TimeLimit = ReadNumber16(reader);            // 5
    s.AnsiGraphics = reader.ReadLine() == "COLOR"; // 6
    SkipLines(reader, 10);                         // 7-16
    s.Phone = reader.ReadLine();                   // 17
    SkipLines(reader, 11);                         // 18-28
    s.ComPort = PortDigit(reader.ReadLine());      // 29
    SkipLines(reader, 3);                          // 30-32
    if (reader.ReadLine() != "Normal Connection")  // 33
        s.ErrorCorrecting = true;
    reader.SkipLine();                   // 34
    s.NodeNumber = ReadNumber16(reader); // 35
    // Code 7 stands for any speed without a code of its own; a caller on a
    // port must not be served as local for it.
    if (!speedListed && s.ComPort != 0 && s.BaudRate == 0) s.BaudRate = s.LockedBaud != 0 ? s.LockedBaud : 38400;
    if (reader.failed) DropFileReadError("CALLINFO.BBS");
}

// ---------------------------------------------------------------------------
// SFDOORS.DAT

void ReadSfdoorsDat()
{
    TextReader reader;
    OpenTextDropFile(reader, "sfdoors.dat", "SFDOORS.DAT");
    DoorSessionRecord& s = DoorSession;
    reader.SkipLine();             // 1
    s.UserName = ReadName(reader); // 2
    s.Alias = s.UserName;
    SkipLines(reader, 2);                         // 3, 4
    s.BaudRate = ReadNumber32(reader);            // 5
    s.ComPort = ReadNumber16(reader);             // 6
    s.TimeLimit = ReadNumber16(reader);           // 7
    SkipLines(reader, 2);                         // 8, 9
    s.AnsiGraphics = reader.ReadLine() == "TRUE"; // 10
    s.SecurityLevel = ReadNumber16(reader);       // 11
    SkipLines(reader, 9);                         // 12-20
    if (reader.ReadLine() == "TRUE")              // 21
        s.ErrorCorrecting = true;
    SkipLines(reader, 2);                // 22, 23
    s.NodeNumber = ReadNumber16(reader); // 24
    if (reader.failed) DropFileReadError("SFDOORS.DAT");
}

// ---------------------------------------------------------------------------
// CHAIN.TXT

// Seconds left as boards write them: a whole number, or one with a fraction
// ("    3600.00"), of which the whole part counts.
static bool ParseSeconds(const std::string& token, int64_t& seconds)
{
    size_t dot = token.find('.');
    if (dot == std::string::npos) return ParseNumberToken(token, seconds, 32);
    std::string whole = token.substr(0, dot);
    size_t digits = whole.find_first_not_of("+-");
    if (digits > 1 || digits == whole.size() || token[0] == '$') return false;
    for (size_t i = dot + 1; i < token.size(); ++i)
        if (token[i] < '0' || token[i] > '9') return false;
    return ParseNumberToken(whole, seconds, 32);
}

void ReadChainTxt()
{
    TextReader reader;
    OpenTextDropFile(reader, "CHAIN.TXT", "CHAIN.TXT");
    DoorSessionRecord& s = DoorSession;
    reader.SkipLine();                             // 1
    s.Alias = ReadName(reader);                    // 2
    s.UserName = ReadName(reader);                 // 3
    SkipLines(reader, 7);                          // 4-10
    s.SecurityLevel = ReadNumber16(reader);        // 11
    SkipLines(reader, 2);                          // 12, 13
    s.AnsiGraphics = reader.ReadLine() == "1";     // 14
    reader.SkipLine();                             // 15
    std::string secondsToken = reader.ReadToken(); // 16
    int64_t seconds = 0;
    if (!reader.failed && !ParseSeconds(secondsToken, seconds)) reader.failed = true;
    // Some boards give a sysop more than the 9 hours 16-bit seconds hold.
    int64_t minutes = seconds / 60;
    s.TimeLimit = static_cast<int16_t>(minutes > INT16_MAX ? INT16_MAX : minutes < INT16_MIN ? INT16_MIN : minutes);
    SkipLines(reader, 3); // 17-19
    // A local logon writes a word ("KB") for the speed.
    std::string speedToken = reader.ReadToken(); // 20
    bool localLogon = !reader.failed && IsWord(speedToken);
    int64_t speed = 0;
    if (!reader.failed && !localLogon && !ParseNumberToken(speedToken, speed, 32)) reader.failed = true;
    s.BaudRate = static_cast<int32_t>(speed);
    s.ComPort = ReadNumber16(reader); // 21
    // Those boards still name their port on a local logon.
    if (localLogon) s.ComPort = 0;
    if (reader.failed) DropFileReadError("CHAIN.TXT");
}

// ---------------------------------------------------------------------------
// TRIBBS.SYS

void ReadTribbsSys()
{
    TextReader reader;
    OpenTextDropFile(reader, "TRIBBS.SYS", "TRIBBS.SYS");
    DoorSessionRecord& s = DoorSession;
    reader.SkipLine();                         // 1
    s.UserName = ReadName(reader);             // 2
    reader.SkipLine();                         // 3
    s.SecurityLevel = ReadNumber16(reader);    // 4
    reader.SkipLine();                         // 5
    s.AnsiGraphics = reader.ReadLine() == "Y"; // 6
    s.TimeLimit = ReadNumber16(reader);        // 7
    SkipLines(reader, 3);                      // 8-10
    s.NodeNumber = ReadNumber16(reader);       // 11
    s.ComPort = ReadNumber16(reader);          // 12
    s.BaudRate = ReadNumber32(reader);         // 13
    SkipLines(reader, 2);                      // 14, 15
    if (reader.ReadLine() == "Y")              // 16
        s.ErrorCorrecting = true;
    SkipLines(reader, 2);       // 17, 18
    s.Alias = ReadName(reader); // 19
    if (reader.failed) DropFileReadError("TRIBBS.SYS");
}

// ---------------------------------------------------------------------------
// DOOR32.SYS

constexpr int Door32Local = 0;
constexpr int Door32Serial = 1;
constexpr int Door32Telnet = 2;

// COM1 is the line the board handed over, unless PORTS.CFG binds COM1.
// The line speaks telnet on a telnet handle; the door's bytes stay its own.
// COM1=raw:dropfile is the handle the file names, as plain bytes.
static void BindDoor32Line(int64_t commType, int64_t handle)
{
    LineLoadPortsConfig();
    bool plain = LineTarget(1) == LineDropFileTarget;
    if (LinePortConfigured(1) && !plain) return;
    bool telnet = commType == Door32Telnet && !plain;
    if (handle > 0) {
        const std::string named = "\xfe ERROR: DOOR32.SYS handle " + std::to_string(handle);
        switch (LineHandleUse(handle > INT32_MAX ? -1 : static_cast<int>(handle))) {
        case HandleUse::Line: break;
        case HandleUse::SysopTerminal: DoorStartError(named + " is the sysop's terminal, not the caller's line!");
        default: DoorStartError(named + " is not an open socket or terminal!");
        }
        LineBind(1, (plain ? "raw:fd:" : telnet ? "telnet:fd:" : "fd:") + std::to_string(handle));
        return;
    }
    // Handle 0 is the door's own standard I/O (some boards write -1). It is
    // the telnet connection itself only when it is a TCP socket; a board
    // that puts a pseudo-terminal there has spoken telnet already.
    LineBind(1, telnet && LineIsTcpSocket(STDIN_FILENO) ? "telnet:stdio" : "stdio");
    // The terminal taken as the sysop's at start is the caller's.
    if (RenderActive()) RenderEnd();
}

// Line 4 names the board; WWIV writes "WWIV" and its version.
static bool WrittenByWwiv(const std::string& bbsId)
{
    return bbsId.compare(0, 4, "WWIV") == 0 && (bbsId.size() == 4 || bbsId[4] == ' ');
}

void ReadDoor32Sys()
{
    TextReader reader;
    OpenTextDropFile(reader, "door32.sys", "DOOR32.SYS");
    DoorSessionRecord& s = DoorSession;
    int64_t commType = reader.ReadNumber(16);     // 1
    int64_t handle = reader.ReadNumber(32);       // 2
    int32_t baud = ReadNumber32(reader);          // 3
    bool wwiv = WrittenByWwiv(reader.ReadLine()); // 4
    reader.SkipLine();                            // 5
    s.UserName = ReadName(reader);                // 6
    s.Alias = ReadName(reader);                   // 7
    s.SecurityLevel = ReadNumber16(reader);       // 8
    if (wwiv) {                                   // 9
        // WWIV writes seconds, an hour or more for a sysop's local logon.
        int64_t minutes = reader.ReadNumber(32) / 60;
        s.TimeLimit = static_cast<int16_t>(minutes > INT16_MAX ? INT16_MAX : minutes < INT16_MIN ? INT16_MIN : minutes);
    } else {
        s.TimeLimit = ReadNumber16(reader);
    }
    s.AnsiGraphics = reader.ReadNumber(16) >= 1; // 10
    s.NodeNumber = ReadNumber16(reader);         // 11
    if (commType != Door32Local && commType != Door32Serial && commType != Door32Telnet) reader.failed = true;
    if (reader.failed) DropFileReadError("DOOR32.SYS");
    LineLoadPortsConfig();
    // WWIV on Linux says local for every caller, and names the caller's
    // socket: a number wwivd picked, so no PORTS.CFG line can name it.
    bool wwivCaller = commType == Door32Local && wwiv && handle > 0 && !LinePortConfigured(1);
    if (commType == Door32Local && !wwivCaller) {
        s.BaudRate = 0;
        s.ComPort = 0;
        // A local logon served on PORTS.CFG's line (ReadConfig) may take
        // that line from the handle.
        if (LineTarget(1) == LineDropFileTarget) BindDoor32Line(commType, handle);
        return;
    }
    // A caller on a line is never local, whatever speed the board gives.
    s.BaudRate = baud > 0 ? baud : 38400;
    s.ComPort = 1;
    BindDoor32Line(commType, handle);
}

// ---------------------------------------------------------------------------
// PCBOARD.SYS with USERS

constexpr size_t PcboardRecordSize = 128;
constexpr size_t UsersRecordSize = 400;

// Reads one record at offset; false on any failure, a short read included.
static bool ReadRecord(const std::string& dosName, int64_t offset, uint8_t* record, size_t size, bool& opened)
{
    opened = false;
    int fd = DosOpenRead(DosPath(dosName));
    if (fd < 0) return false;
    opened = true;
    bool ok = DosReadAt(fd, record, size, offset);
    return DosClose(fd) && ok;
}

static int16_t Int16At(const uint8_t* record, size_t offset)
{
    return static_cast<int16_t>(record[offset] | (record[offset + 1] << 8));
}

static std::string FieldAt(const uint8_t* record, size_t offset, size_t width)
{
    return TrimBlanks(std::string(reinterpret_cast<const char*>(record + offset), width));
}

void ReadPcboardSys()
{
    const std::string pcboardName = DoorSession.DropPath + "pcboard.sys";
    const std::string usersName = DoorSession.DropPath + "USERS";
    if (!DosFileExists(pcboardName)) DropFileNotFound("PCBOARD.SYS");
    if (!DosFileExists(usersName)) DropFileNotFound("USERS");

    uint8_t pcboard[PcboardRecordSize];
    bool opened;
    if (!ReadRecord(pcboardName, 0, pcboard, sizeof pcboard, opened)) {
        if (!opened) DropFileOpenError("PCBOARD.SYS");
        DropFileReadError("PCBOARD.SYS");
    }

    int16_t userRecord = Int16At(pcboard, 23);
    uint8_t user[UsersRecordSize];
    off_t userOffset = (static_cast<off_t>(userRecord) - 1) * static_cast<off_t>(UsersRecordSize);
    if (!ReadRecord(usersName, userOffset, user, sizeof user, opened)) {
        if (!opened) DropFileOpenError("USERS");
        DropFileReadError("USERS");
    }

    DoorSessionRecord& s = DoorSession;
    s.ErrorCorrecting = pcboard[10] == '1';
    s.AnsiGraphics = pcboard[11] == 'Y';
    s.BaudRate = static_cast<int32_t>(TextValue(FieldAt(pcboard, 18, 5), 32));
    s.UserName = NameToCp437(FieldAt(pcboard, 84, 25));
    s.Alias = s.UserName;
    s.TimeLimit = Int16At(pcboard, 109);
    s.NodeNumber = pcboard[111];
    s.ComPort = static_cast<int16_t>(pcboard[125] - 48);
    s.City = NameToCp437(FieldAt(user, 25, 24));
    s.Phone = FieldAt(user, 61, 13);
    s.SecurityLevel = user[107];
}

// ---------------------------------------------------------------------------
// The BBS type keywords

struct DropFileKind {
    const char* keyword;
    void (*read)();
};

static const DropFileKind DropFileKinds[] = {
    {"GAP", ReadDoorSys},    {"PCB", ReadPcboardSys},   {"SF", ReadSfdoorsDat}, {"RBBS", ReadDorinfo},
    {"WC", ReadCallinfoBbs}, {"TRIBBS", ReadTribbsSys}, {"WWIV", ReadChainTxt}, {"DOOR32", ReadDoor32Sys},
};

bool ReadDropFile(const std::string& keyword)
{
    for (const DropFileKind& kind : DropFileKinds) {
        if (keyword == kind.keyword) {
            kind.read();
            return true;
        }
    }
    return false;
}
