// rlogin from the calling side (RFC 1282), for the door's calls to other
// boards and the board checks: a check opens as a call does.
#pragma once
#include <string_view>

// One NUL, then client user, server user and terminal/speed, each NUL-ended.
constexpr std::string_view RloginStart("\0guest\0guest\0ansi/38400\0", 24);
