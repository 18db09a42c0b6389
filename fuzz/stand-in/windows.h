// Stand-in for <windows.h> in the native Linux fuzz build: the few types and
// the last-error value that the fuzzed parsers and checks use, nothing more.
// A source that needs more of Win32 is no parser and is not fuzzed here.
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI

typedef uint32_t DWORD;
typedef uint8_t BYTE;
typedef int BOOL;
typedef unsigned int UINT;
typedef void* HANDLE;
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
typedef void* PSID;
typedef struct ACL* PACL;
typedef struct HINSTANCE__* HMODULE;
typedef intptr_t(WINAPI* FARPROC)();

struct SRWLOCK {
    void* Ptr;
};
#define SRWLOCK_INIT                                                                               \
    { nullptr }

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    void* lpSecurityDescriptor;
    BOOL bInheritHandle;
};
struct SECURITY_DESCRIPTOR {
    BYTE opaque[40];
};

inline thread_local DWORD tq_fuzz_last_error = 0;
inline void SetLastError(DWORD error) {
    tq_fuzz_last_error = error;
}
inline DWORD GetLastError() {
    return tq_fuzz_last_error;
}

FARPROC GetProcAddress(HMODULE module, const char* name); // declared, never called
