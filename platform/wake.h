// The wake-up of the door's one wait: a signal handler (or a test's other
// thread) that has something for the door makes a blocked wait return.
#pragma once

// Async-signal-safe.
void PlatformWake();
// The descriptor the wait polls (readable once woken), and the read that
// takes the wake-up.
int WakeFd();
void WakeConsume();
