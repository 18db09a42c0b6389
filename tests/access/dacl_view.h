// Reading security descriptors back in tests: the DACL as plain values, and a
// recorder of the descriptors written to files through CSecurityDACL's seam.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "access/security_dacl.h"

namespace tqtest {

constexpr uint32_t kWriteMask = 0x0013019F; // file rights of the stack's writers
constexpr uint32_t kReadMask = 0x00120089;  // generic file read

// SIDs of built-in accounts as bytes: revision 1, the count of sub-authorities,
// the identifier authority 5 (NT; six bytes, big-endian), the sub-authorities
// (four bytes each, little-endian).
// S-1-5-18
inline const std::vector<BYTE> kSystemSidBytes = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};
// S-1-5-32-544
inline const std::vector<BYTE> kAdministratorsSidBytes = {1,  2, 0, 0, 0,  0, 0, 5,
                                                          32, 0, 0, 0, 32, 2, 0, 0};
// S-1-5-32-545
inline const std::vector<BYTE> kUsersSidBytes = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 33, 2, 0, 0};

struct AceView {
    BYTE type;
    BYTE flags;
    DWORD mask;
    std::wstring sid; // "S-1-5-18"
    bool operator==(const AceView& o) const {
        return type == o.type && flags == o.flags && mask == o.mask && sid == o.sid;
    }
};

struct DaclView {
    bool present = false;
    bool isProtected = false;
    WORD aclSize = 0;
    std::vector<AceView> aces;
};

DaclView daclOf(PSECURITY_DESCRIPTOR descriptor);
// The DACL's bytes as the descriptor holds them: its header (with the size it
// was made with) and its entries, not the unused room after them.
std::vector<BYTE> usedDaclBytes(PSECURITY_DESCRIPTOR descriptor);
// The same of a kernel object (a mapping), as GetSecurityInfo reads it back.
std::vector<BYTE> kernelObjectDaclBytes(HANDLE object);
// The DACL of the mapping object under name (empty, with a test failure,
// when there is none).
DaclView mappingDacl(const wchar_t* name);
// Bytes of an ACL header (revision 2) and of an access-allowed entry, put
// together from the values given, for expectations written as literals.
std::vector<BYTE> aclHeaderBytes(WORD aclSize, WORD aceCount);
std::vector<BYTE> allowedAceBytes(BYTE flags, DWORD mask, const std::vector<BYTE>& sid);
// The DACL part of a file's or folder's descriptor as the system reports it.
std::vector<BYTE> fileDaclBytes(const std::wstring& path);
DaclView fileDacl(const std::wstring& path);
DaclView keyDacl(HKEY top, const std::wstring& subKey);
// Writes a DACL given in SDDL ("D:P(A;OICI;...)") to a file with the system's
// own calls, to see what the platform keeps of it.
bool writeFileDacl(const std::wstring& path, const wchar_t* sddl);
std::wstring accountSid(const wchar_t* account); // "" when unknown
std::wstring processUserSid();                   // the token's user, "" when unknown
std::string describe(const DaclView& view);

// An access-allowed entry with the grant's inheritance flags (3).
AceView allowed(const wchar_t* sid, DWORD mask);

// Sees every DACL written to a file or folder while it lives, by path or
// through a handle (then named by the handle's final path), then lets the
// real write happen, or fails it with a given error without touching the object.
class FileSecurityRecorder {
  public:
    struct Write {
        std::wstring path;
        SECURITY_INFORMATION information;
        std::vector<BYTE> descriptor; // self-relative copy
        DaclView dacl() const;
    };

    FileSecurityRecorder();
    ~FileSecurityRecorder();
    FileSecurityRecorder(const FileSecurityRecorder&) = delete;
    FileSecurityRecorder& operator=(const FileSecurityRecorder&) = delete;

    const std::vector<Write>& writes() const { return writes_; }
    void failWith(DWORD error) { failure_ = error; }
    // Runs before each write, to look at the object as it is just then.
    void beforeWrite(std::function<void()> look) { look_ = std::move(look); }

  private:
    static BOOL WINAPI record(LPCWSTR path, SECURITY_INFORMATION information,
                              PSECURITY_DESCRIPTOR descriptor);
    static BOOL WINAPI recordHandle(HANDLE object, SECURITY_INFORMATION information,
                                    PSECURITY_DESCRIPTOR descriptor);
    static bool keep(const std::wstring& path, SECURITY_INFORMATION information,
                     PSECURITY_DESCRIPTOR descriptor);
    static FileSecurityRecorder* active_;
    std::vector<Write> writes_;
    DWORD failure_ = 0;
    std::function<void()> look_;
    CSecurityDACL::SetFileSecurityFunction previous_;
    CSecurityDACL::SetHandleSecurityFunction previousHandle_;
};

// Busy blocks of the process heap, to show that a grant releases what it took.
size_t processHeapBusyBlocks();

} // namespace tqtest
