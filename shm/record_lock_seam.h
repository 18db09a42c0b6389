// The sleep between two attempts of a record lock, replaceable by tests.
// Under Wine a 1 ms sleep lasts about 1 ms, on Windows up to about 15.6 ms at
// the default timer resolution; a test stretches it to see that a time-out
// counts time, not attempts. Nothing else replaces it.
#pragma once

#include <cstdint>

using LockRetrySleep = void (*)(uint32_t milliseconds);

// Installs sleep (null: the default, nanosleep_with_no_intr) and returns the
// one it replaces. Not for use while another thread takes a lock.
LockRetrySleep set_lock_retry_sleep(LockRetrySleep sleep);
