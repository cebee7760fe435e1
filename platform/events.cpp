// The one key queue: a ring of tagged keys, a count per source.
#include "platform/events.h"

namespace {

constexpr int Capacity = 8192; // a power of two
constexpr int SysopShare = 511; // the PC's type-ahead, an extended key counting twice
constexpr int CallerShare = Capacity - 2 * SysopShare - 2;

KeyEvent ring[Capacity];
uint32_t head = 0, tail = 0; // free-running; index with & (Capacity - 1)
int used[2];                 // per source, in the PC's units (an extended key is 2)
int count[2];
uint32_t serial = 0;

int Share(KeySource source)
{
    return source == KeySource::Sysop ? SysopShare : CallerShare;
}

int Units(const KeyEvent& e)
{
    return e.key == 0 ? 2 : 1;
}

int Of(KeySource source)
{
    return static_cast<int>(source);
}

// Where the index-th key of a source stands in the ring, or -1.
int64_t Find(KeySource source, int index)
{
    if (index < 0 || index >= count[Of(source)]) return -1;
    for (uint32_t at = head; at != tail; ++at)
        if (ring[at & (Capacity - 1)].source == source && index-- == 0) return at;
    return -1;
}

} // namespace

bool EventPush(KeySource source, uint8_t key, uint8_t scan)
{
    KeyEvent e{source, key, key == 0 ? scan : static_cast<uint8_t>(0)};
    if (used[Of(source)] + Units(e) > Share(source) || tail - head >= Capacity) return false;
    ring[tail++ & (Capacity - 1)] = e;
    used[Of(source)] += Units(e);
    count[Of(source)]++;
    serial++;
    return true;
}

int EventCount(KeySource source)
{
    return count[Of(source)];
}

int EventRoom(KeySource source)
{
    return Share(source) - used[Of(source)];
}

bool EventPeek(KeySource source, int index, KeyEvent& event)
{
    // The next key of a source is the front of the ring as a rule.
    if (index == 0 && head != tail && ring[head & (Capacity - 1)].source == source) {
        event = ring[head & (Capacity - 1)];
        return true;
    }
    int64_t at = Find(source, index);
    if (at < 0) return false;
    event = ring[static_cast<uint32_t>(at) & (Capacity - 1)];
    return true;
}

bool EventTake(KeySource source, KeyEvent& event, int index)
{
    int64_t found = Find(source, index);
    if (found < 0) return false;
    uint32_t at = static_cast<uint32_t>(found);
    event = ring[at & (Capacity - 1)];
    if (at == head) {
        head++;
    } else {
        // Later keys close the gap, in order.
        for (; at + 1 != tail; ++at) ring[at & (Capacity - 1)] = ring[(at + 1) & (Capacity - 1)];
        tail--;
    }
    used[Of(source)] -= Units(event);
    count[Of(source)]--;
    return true;
}

void EventClear(KeySource source)
{
    uint32_t to = head;
    for (uint32_t at = head; at != tail; ++at) {
        const KeyEvent& e = ring[at & (Capacity - 1)];
        if (e.source != source) ring[to++ & (Capacity - 1)] = e;
    }
    tail = to;
    used[Of(source)] = 0;
    count[Of(source)] = 0;
}

uint32_t EventSerial()
{
    return serial;
}
