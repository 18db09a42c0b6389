// Owners for Win32 resources: each releases its resource with the right call
// on every path. Moving transfers ownership; copying is not allowed.
#pragma once

#include <windows.h>

#include <io.h>

#include <cstdio>

#include "util/unique_resource.h"

namespace tq {

struct HandleTraits { // starts as null: CreateFileMappingW, CreateEventW, OpenProcessToken ...
    using type = HANDLE;
    static type empty() noexcept { return nullptr; }
    static bool is_empty(type h) noexcept { return is_empty_handle(h); }
    static void close(type h) noexcept { CloseHandle(h); }
};
struct FileHandleTraits { // starts as INVALID_HANDLE_VALUE: CreateFileW
    using type = HANDLE;
    static type empty() noexcept { return INVALID_HANDLE_VALUE; }
    static bool is_empty(type h) noexcept { return is_empty_handle(h); }
    static void close(type h) noexcept { CloseHandle(h); }
};
struct ViewTraits {
    using type = void*;
    static type empty() noexcept { return nullptr; }
    // Needs the address at which the view begins, as MapViewOfFile returned it, not a pointer into
    // the view.
    static void close(type p) noexcept { UnmapViewOfFile(p); }
};
struct FindTraits {
    using type = HANDLE;
    static type empty() noexcept { return INVALID_HANDLE_VALUE; }
    // Search handles need FindClose; CloseHandle is not valid for them.
    static void close(type h) noexcept { FindClose(h); }
};
struct RegKeyTraits {
    using type = HKEY;
    static type empty() noexcept { return nullptr; }
    static void close(type k) noexcept { RegCloseKey(k); }
};
struct LocalTraits {
    using type = HLOCAL;
    static type empty() noexcept { return nullptr; }
    static void close(type p) noexcept { LocalFree(p); }
};
struct ProcessHeapTraits {
    using type = void*;
    static type empty() noexcept { return nullptr; }
    // Only for blocks taken from the process heap; a block of another heap must not be put here.
    static void close(type p) noexcept { HeapFree(GetProcessHeap(), 0, p); }
};

struct ModuleTraits { // LoadLibraryExW
    using type = HMODULE;
    static type empty() noexcept { return nullptr; }
    static void close(type m) noexcept { FreeLibrary(m); }
};

struct StreamTraits { // C runtime streams: _wfsopen, fopen
    using type = FILE*;
    static type empty() noexcept { return nullptr; }
    static void close(type f) noexcept { fclose(f); }
};

struct CrtFileTraits { // C runtime file descriptors: _open_osfhandle
    using type = int;
    // 0 is a valid descriptor, so it cannot mean empty.
    static type empty() noexcept { return -1; }
    // Also closes the system handle below the descriptor. A handle passed to _open_osfhandle must
    // therefore be released from its former owner, or it would be closed twice.
    static void close(type fd) noexcept { _close(fd); }
};

using UniqueHandle = UniqueResource<HandleTraits>;
using UniqueFile = UniqueResource<FileHandleTraits>;
using UniqueView = UniqueResource<ViewTraits>;
using UniqueFind = UniqueResource<FindTraits>;
using UniqueRegKey = UniqueResource<RegKeyTraits>;
using UniqueLocal = UniqueResource<LocalTraits>;
using UniqueHeapBlock = UniqueResource<ProcessHeapTraits>;
using UniqueModule = UniqueResource<ModuleTraits>;
using UniqueStream = UniqueResource<StreamTraits>;
using UniqueCrtFile = UniqueResource<CrtFileTraits>;

// Keeps the thread's last-error value across a scope (for calls that must
// not change it, such as reporting).
class LastErrorKeeper {
  public:
    // Captures the value on construction, so the keeper has to be declared before the calls whose
    // effect it hides.
    LastErrorKeeper() noexcept : saved_(GetLastError()) {}
    ~LastErrorKeeper() { SetLastError(saved_); }
    LastErrorKeeper(const LastErrorKeeper&) = delete;
    LastErrorKeeper& operator=(const LastErrorKeeper&) = delete;

  private:
    DWORD saved_;
};

class SrwExclusiveGuard {
  public:
    // SRW locks are not recursive: a thread that already holds this lock, in either mode, must not
    // construct another guard on it.
    explicit SrwExclusiveGuard(SRWLOCK& lock) noexcept : lock_(lock) {
        AcquireSRWLockExclusive(&lock_);
    }
    ~SrwExclusiveGuard() { ReleaseSRWLockExclusive(&lock_); }
    SrwExclusiveGuard(const SrwExclusiveGuard&) = delete;
    SrwExclusiveGuard& operator=(const SrwExclusiveGuard&) = delete;

  private:
    SRWLOCK& lock_;
};

class SrwSharedGuard {
  public:
    // Several threads may hold the lock this way together. It cannot be upgraded: the shared guard
    // must end before the same thread takes the exclusive one.
    explicit SrwSharedGuard(SRWLOCK& lock) noexcept : lock_(lock) { AcquireSRWLockShared(&lock_); }
    ~SrwSharedGuard() { ReleaseSRWLockShared(&lock_); }
    SrwSharedGuard(const SrwSharedGuard&) = delete;
    SrwSharedGuard& operator=(const SrwSharedGuard&) = delete;

  private:
    SRWLOCK& lock_;
};

} // namespace tq
