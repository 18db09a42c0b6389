// A heap copy of the process user's SID, for the reader's private mapping.
#include <vector>

#include "shm/lumoShmAccessPrvInfo.h"
#include "shm/shm_report.h"
#include "util/win_handles.h"

// On success *sid is a block from the process heap that the caller owns and gives back through
// ReleaseProcessSID. On failure *sid stays null, so no stale pointer is left behind.
int GetProcessSID(PSID* sid) {
    *sid = nullptr;
    tq::UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) {
        SHM_REPORT(kLevelError, shm_code::kSysError, GetLastError(), "OpenProcessToken failed");
        return 0;
    }
    DWORD needed = 0;
    // This call is expected to fail while filling in needed. Its result is ignored because a real
    // failure shows up in the second call, which is checked.
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &needed); // size query only
    tq::UniqueLocal tokenUser(LocalAlloc(LPTR, needed));
    if (!tokenUser) {
        SHM_REPORT(kLevelError, shm_code::kSysError, GetLastError(), "LocalAlloc failed");
        return 0;
    }
    if (!GetTokenInformation(token.get(), TokenUser, tokenUser.get(), needed, &needed)) {
        SHM_REPORT(kLevelError, shm_code::kSysError, GetLastError(), "GetTokenInformation failed");
        return 0;
    }
    // The SID lies inside the tokenUser block, which is freed on return, so the caller must get a
    // copy.
    PSID userSid = static_cast<TOKEN_USER*>(tokenUser.get())->User.Sid;
    DWORD length = GetLengthSid(userSid);
    HANDLE heap = GetProcessHeap();
    if (heap == nullptr) {
        SHM_REPORT(kLevelError, shm_code::kSysError, GetLastError(), "GetProcessHeap failed");
        return 0;
    }
    tq::UniqueHeapBlock copy(HeapAlloc(heap, HEAP_ZERO_MEMORY, length));
    if (!copy) {
        SHM_REPORT(kLevelError, shm_code::kSysError, GetLastError(), "HeapAlloc failed");
        return 0;
    }
    if (!CopySid(length, copy.get(), userSid)) {
        SHM_REPORT(kLevelError, shm_code::kSysError, GetLastError(), "CopySid failed");
        return 0;
    }
    *sid = copy.release();
    return 1;
}

// The pointer comes by value: the caller's own variable keeps the old address and must be cleared
// there.
void ReleaseProcessSID(PSID sid) {
    if (sid == nullptr) {
        SHM_REPORT(kLevelInformation, shm_code::kNotice, kShmErrInvalidArgument,
                   "pSid has been already released");
        return;
    }
    HANDLE heap = GetProcessHeap();
    if (heap == nullptr) {
        SHM_REPORT(kLevelError, shm_code::kSysError, GetLastError(), "GetProcessHeap failed");
        return;
    }
    // This has to be the heap GetProcessSID allocated from.
    HeapFree(heap, 0, sid);
}
