// A record lock held by shm_peer.exe, a process of its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/child_process.h"

namespace tqtest {

// A record lock (or the lock of all records) held by another process, which
// attaches read-only for it, until released or destroyed.
class PeerLock {
  public:
    PeerLock(uint8_t kind, uint8_t record)
        : peer_(siblingProgram(L"shm_peer.exe"), L"hold-lock " + std::to_wstring(kind) + L" " +
                                                     std::to_wstring(record) + L" " +
                                                     ready_.name() + L" " + release_.name()) {
        EXPECT_TRUE(peer_.waitFor(ready_)) << "peer did not take the lock";
    }
    ~PeerLock() { release_.set(); }
    PeerLock(const PeerLock&) = delete;
    PeerLock& operator=(const PeerLock&) = delete;

    // Lets go now (or from another thread); release() also waits for the peer's end.
    void signalRelease() const { release_.set(); }
    void release() {
        release_.set();
        EXPECT_EQ(peer_.wait(), 0) << "peer failed";
    }

  private:
    NamedEvent ready_{uniqueObjectName(L"ready")};
    NamedEvent release_{uniqueObjectName(L"release")};
    ChildProcess peer_;
};

} // namespace tqtest
