// A call out: the caller's line relayed to a connection with another board,
// the board's bytes shown on both screens, while the door's rules go on.
#pragma once
#include <cstdint>
#include <string>

// CONNECT=ON lets callers call a listed board; CONNECTALLOW names the hosts
// and ranges (comma or blank separated) the call may reach although they
// are loopback, private, link-local or multicast.
extern bool ConnectSetting;
extern std::string ConnectAllowSetting;

// The caller's way back: this key twice in a row (Ctrl+]).
constexpr uint8_t RelayEscapeKey = 0x1D;

enum class RelayCodec { Telnet, Rlogin };
enum class RelayEnd { BoardHungUp, CallerLeft };

// Relays until the board hangs up or the caller types the escape key twice.
// Carrier loss, the caller's time, the inactivity limit and the sysop's F9
// end the door from here as from any key wait; F10 chats. fd is a connected
// non-blocking socket; it stays open.
RelayEnd DoorRelay(int fd, RelayCodec codec);
