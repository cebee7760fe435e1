// BIOS ticks and the DOS date and time of day, from the Linux clocks.
#pragma once
#include <cstdint>

// The BIOS tick counter at 0040:006C: 1193182/65536 Hz (about 18.2 a second)
// from CLOCK_MONOTONIC.
uint32_t BiosTicks();

// Milliseconds of CLOCK_MONOTONIC: for deadlines and elapsed times.
int64_t MonotonicMs();

struct DosTime {
    uint16_t hour, minute, second, hundredths;
};
struct DosDate {
    uint16_t year, month, day, dayOfWeek;
}; // 0 = Sunday

DosTime DosGetTime();
DosDate DosGetDate();

// The time of day as whole seconds since midnight (hundredths dropped), and
// the seconds from a mark taken that way to now; a span that passes midnight
// counts on (a stay is assumed to last less than a day).
int32_t DosSecondsNow();
int32_t DosSecondsSince(int32_t mark);

// The MonotonicMs moment by which a wait must look again: when the tick
// counter will have moved on by ticks from its value now, and when
// DosSecondsSince(mark) first reaches seconds (now, when it has already).
int64_t BiosTicksDueMs(uint32_t ticks);
int64_t DosSecondsDueMs(int32_t mark, int32_t seconds);

// Wait ms milliseconds; pending line output is sent and the screen painted first.
void Delay(int ms);
// What Delay runs before it sleeps, so waiting output goes out first (the
// idle layer sets its flush; none until then).
void ClockSetFlush(void (*flush)());

// Tests can fix the clock: while set, DosGetTime/DosGetDate return these.
void ClockOverride(const DosTime* time, const DosDate* date);
