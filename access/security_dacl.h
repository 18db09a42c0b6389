// Access-right grants: replaces the DACL of a file, folder or registry key by
// a protected DACL with one access-allowed entry (inheritance flags 3) per
// listed account, in table order. Any failure before the final write leaves
// the object as it was; every failing step adds its "() err!" line to the
// installer log.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// Object kinds.
constexpr int32_t kSecurityTypeNone = 0; // rejected
constexpr int32_t kSecurityTypeFolder = 1;
constexpr int32_t kSecurityTypeFile = 2; // and every other value
constexpr int32_t kSecurityTypeRegistry = 3;

constexpr size_t kSecurityNameChars = 512;
constexpr size_t kFlatAccountCount = 5; // entries the flat entry reads

// Flat forms, as the status-area creation passes them.
struct FileInfoForC {
    int32_t type;
    wchar_t path[kSecurityNameChars]; // NUL-terminated
};
struct UserAccessInfoForC {
    wchar_t accountName[kSecurityNameChars]; // NUL-terminated
    uint32_t accessMask;
};

// Grants the rights of the first five entries of userAccessInfoForC (the
// table ends earlier at an empty name) on the object. S_OK or E_FAIL. Switches
// the installer log to forward mode on every call. Throws nothing.
extern "C" HRESULT setSecurityForC(FileInfoForC fileInfoForC,
                                   const UserAccessInfoForC* userAccessInfoForC);

// The same grant through an open handle of the file or folder that
// fileInfoForC names (the path only names it in messages): for a creator
// that checked the object and holds it, so that nothing swapped in after the
// check is written. owner, when not null, is written with the DACL. The
// handle needs READ_CONTROL, WRITE_DAC and, for an owner, WRITE_OWNER.
extern "C" HRESULT setSecurityForHandleC(HANDLE object, FileInfoForC fileInfoForC,
                                         const UserAccessInfoForC* userAccessInfoForC, PSID owner);

// Internal forms.
struct FileInfo {
    int32_t type = kSecurityTypeNone;
    std::wstring path;      // full path, or the key path below hTopKey
    HKEY hTopKey = nullptr; // type 3 only
};
struct UserAccessInfo {
    std::wstring accountName; // an empty name ends the table
    uint32_t accessMask = 0;
    // How the entry is inherited. The flat entry always gives 3 (objects and
    // folders below); a folder's own entries (0) and entries only for what is
    // made in it (OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE) need others.
    BYTE inheritFlags = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
};

class CSecurityDACL {
  public:
    // userAccessInfo: a table ended by an entry with an empty name.
    bool setSecurity(const FileInfo& fileInfo, const UserAccessInfo* userAccessInfo);
    // Through a handle of a file or folder, and the owner with the DACL when
    // owner is not null; see setSecurityForHandleC.
    bool setSecurity(HANDLE object, const FileInfo& fileInfo, const UserAccessInfo* userAccessInfo,
                     PSID owner);

    // The final write of a file's or folder's DACL goes through this function,
    // SetFileSecurityW by default. Wine keeps no DACL on files (it maps rights
    // to Unix mode bits and reads back a made-up list), so tests wrap the real
    // call to see the descriptor written. Returns the previous one.
    using SetFileSecurityFunction = BOOL(WINAPI*)(LPCWSTR, SECURITY_INFORMATION,
                                                  PSECURITY_DESCRIPTOR);
    static SetFileSecurityFunction setFileSecurityFunction(SetFileSecurityFunction function);
    // The same for a write through a handle, SetKernelObjectSecurity by default.
    using SetHandleSecurityFunction = BOOL(WINAPI*)(HANDLE, SECURITY_INFORMATION,
                                                    PSECURITY_DESCRIPTOR);
    static SetHandleSecurityFunction setHandleSecurityFunction(SetHandleSecurityFunction function);
};
