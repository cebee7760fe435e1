// PORTS.CFG and the bindings of COM1-COM4: "COMn=TARGET" per line, a port
// bound by hand (LineBind) or to memory (tests) overriding it.
#include "platform/line_backend.h"

#include "platform/dosfiles.h"
#include "platform/ports.h"

#include <cstdio>

namespace {

std::string boundTarget[5];
bool boundByHand[5]; // LineBind: PORTS.CFG does not override it
bool memoryBound[5];
bool configLoaded = false;

constexpr const char* MemoryTarget = "memory";

std::string Trim(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r' || s[b - 1] == '\n')) --b;
    return s.substr(a, b - a);
}

bool IsStdioTarget(const std::string& target)
{
    return target == "stdio" || target == std::string(LineTelnetPrefix) + "stdio";
}

} // namespace

void LineConfigEnsure()
{
    if (!configLoaded) LineLoadPortsConfig();
}

void LineConfigBindMemory(int comPort)
{
    memoryBound[comPort] = true;
}

bool LineConfigIsMemory(int comPort)
{
    return LineValidPort(comPort) && memoryBound[comPort];
}

void LineLoadPortsConfig()
{
    HangUpSignalsRoute();
    configLoaded = true;
    for (int p = 1; p <= 4; ++p)
        if (!boundByHand[p]) boundTarget[p].clear();
    FILE* f = DosOpenReadText(DosPath("PORTS.CFG"));
    if (!f) return;
    std::string text;
    TextBlockReader reader;
    reader.f = f;
    while (ReadTextLine(reader, text, 1024)) {
        std::string line = Trim(text);
        if (line.size() < 6) continue;
        if ((line[0] != 'C' && line[0] != 'c') || (line[1] != 'O' && line[1] != 'o') ||
            (line[2] != 'M' && line[2] != 'm'))
            continue;
        int port = line[3] - '0';
        size_t eq = line.find('=');
        if (!LineValidPort(port) || eq == std::string::npos || Trim(line.substr(4, eq - 4)) != "") continue;
        std::string target = Trim(line.substr(eq + 1));
        if (!target.empty() && !boundByHand[port]) boundTarget[port] = target;
    }
    std::fclose(f);
}

void LineBind(int comPort, const std::string& target)
{
    if (!LineValidPort(comPort)) return;
    LineConfigEnsure();
    boundTarget[comPort] = target;
    boundByHand[comPort] = !target.empty();
    memoryBound[comPort] = false;
    PortsLineRebound(comPort);
}

std::string LineTarget(int comPort)
{
    if (!LineValidPort(comPort)) return "";
    LineConfigEnsure();
    if (memoryBound[comPort]) return MemoryTarget;
    if (!boundTarget[comPort].empty()) return boundTarget[comPort];
    return "/dev/ttyS" + std::to_string(comPort - 1);
}

bool LinePortConfigured(int comPort)
{
    if (!LineValidPort(comPort)) return false;
    LineConfigEnsure();
    return memoryBound[comPort] || !boundTarget[comPort].empty();
}

bool LineHandedOver(int comPort)
{
    if (!LineValidPort(comPort) || memoryBound[comPort]) return false;
    std::string target = LineTarget(comPort);
    for (const std::string prefix : {LineTelnetPrefix, LineRawPrefix})
        if (target.compare(0, prefix.size(), prefix) == 0) target.erase(0, prefix.size());
    return target == "stdio" || target.compare(0, 3, "fd:") == 0;
}

bool LineUsesStdio()
{
    for (int p = 1; p <= 4; ++p)
        if (IsStdioTarget(LineTarget(p))) return true;
    return false;
}
