// The one key queue: the sysop's and the caller's keys in arrival order,
// looked into without taking, taken by source from the front or where a
// look found them; a wait does not keep waking for keys left queued.
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/idle.h"
#include "platform/keyboard.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr KeySource Sysop = KeySource::Sysop, Caller = KeySource::Caller;

// The keys of a source as text, an extended key as "<scan>".
std::string Peeked(KeySource source)
{
    std::string out;
    KeyEvent e;
    for (int i = 0; EventPeek(source, i, e); i++)
        out += e.key ? std::string(1, static_cast<char>(e.key)) : "<" + std::to_string(e.scan) + ">";
    return out;
}

void ClearBoth()
{
    KbdClear();
    EventClear(Caller);
}

TEST(Events, SourcesInterleavedPeekedAndTakenInOrder)
{
    ClearBoth();
    EventPush(Caller, 'a');
    EventPush(Sysop, 0, ScanF6);
    EventPush(Caller, 0, ScanUp);
    EventPush(Sysop, 'x');
    EventPush(Caller, 'b');
    EXPECT_EQ(Peeked(Caller), "a<72>b");
    EXPECT_EQ(Peeked(Sysop), "<64>x");
    EXPECT_EQ(EventCount(Caller), 3);

    // A key taken from the middle leaves the others in order, of both sources.
    KeyEvent e;
    ASSERT_TRUE(EventTake(Caller, e, 1));
    EXPECT_EQ(e.scan, ScanUp);
    EXPECT_EQ(Peeked(Caller), "ab");
    EXPECT_EQ(Peeked(Sysop), "<64>x");
    EXPECT_FALSE(EventTake(Caller, e, 2));

    // The keyboard reads only the sysop's keys, an extended key as 0 then its code.
    EXPECT_EQ(KbdReadKey(), 0);
    EXPECT_EQ(KbdReadKey(), ScanF6);
    EXPECT_EQ(KbdReadKey(), 'x');
    EXPECT_FALSE(KbdKeyWaiting());
    EXPECT_EQ(Peeked(Caller), "ab");

    // KbdPush(0) then a scan code is one extended key; a scan taken from among
    // typed keys leaves them as they were.
    for (int k : {int{'1'}, 0, int{ScanF9}, int{'2'}}) KbdPush(static_cast<uint8_t>(k));
    EXPECT_EQ(Peeked(Sysop), "1<67>2");
    EXPECT_TRUE(KbdTakeScan(ScanF9));
    EXPECT_FALSE(KbdTakeScan(ScanF9));
    EXPECT_EQ(Peeked(Sysop), "12");
    EventClear(Sysop);
    EXPECT_EQ(Peeked(Sysop), "");
    EXPECT_EQ(Peeked(Caller), "ab");
}

TEST(Events, EachSourceHasItsShare)
{
    ClearBoth();
    // The sysop's type-ahead holds what the PC's did; an extended key counts twice.
    int pushed = 0;
    while (EventPush(Sysop, 'k')) pushed++;
    EXPECT_EQ(pushed, 511);
    EXPECT_FALSE(EventPush(Sysop, 0, ScanF1));
    KeyEvent e;
    EventTake(Sysop, e);
    EXPECT_FALSE(EventPush(Sysop, 0, ScanF1));
    EventTake(Sysop, e);
    EXPECT_TRUE(EventPush(Sysop, 0, ScanF1));
    // A full sysop share leaves the caller's alone.
    const int room = EventRoom(Caller);
    EXPECT_GT(room, 4000);
    for (int i = 0; i < room; i++) ASSERT_TRUE(EventPush(Caller, 'c'));
    EXPECT_FALSE(EventPush(Caller, 'c'));
    EXPECT_EQ(EventCount(Caller), room);
    ClearBoth();
    EXPECT_EQ(EventCount(Caller), 0);
    EXPECT_EQ(EventCount(Sysop), 0);
}

TEST(Events, WaitReturnsForANewKeyButNotForOneLeftQueued)
{
    ClearBoth();
    KbdSetInputFd(-1);
    EventPush(Sysop, 'q');
    // A key that came since the last wait ends the next one at once ...
    const int64_t far = MonotonicMs() + 60000;
    IdleWakeAt(far);
    PlatformIdle();
    EXPECT_LT(MonotonicMs(), far);
    // ... a key the loop saw and left does not: the wait lasts to its moment.
    const int64_t soon = MonotonicMs() + 30;
    IdleWakeAt(soon);
    PlatformIdle();
    EXPECT_GE(MonotonicMs(), soon);
    EXPECT_EQ(Peeked(Sysop), "q");
    ClearBoth();
}

} // namespace
