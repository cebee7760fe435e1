// The one key queue: the sysop's keys and the caller's keys in the order
// they came, each tagged with its source. A waiting loop looks into it
// (peek) without taking anything; a key is taken by its source, from the
// front or from where a peek found it.
#pragma once
#include <cstdint>

enum class KeySource : uint8_t { Sysop, Caller };

struct KeyEvent {
    KeySource source = KeySource::Sysop;
    uint8_t key = 0;  // the key's byte; 0 for an extended key
    uint8_t scan = 0; // an extended key's PC scan code
};

// Queue a key; false when its source's share is full (the key is lost, as
// on the PC). The sysop's share is the PC's type-ahead; the caller's is
// larger, and its reader stops decoding while it is nearly full.
bool EventPush(KeySource source, uint8_t key, uint8_t scan = 0);
// Keys of a source waiting, and the room left in its share.
int EventCount(KeySource source);
int EventRoom(KeySource source);
// The index-th waiting key of a source (0: the next one), without taking it.
bool EventPeek(KeySource source, int index, KeyEvent& event);
// Take the index-th waiting key of a source; false when there is none.
bool EventTake(KeySource source, KeyEvent& event, int index = 0);
void EventClear(KeySource source);
// Counts every key queued: a wait tells from it whether one came meanwhile.
uint32_t EventSerial();
