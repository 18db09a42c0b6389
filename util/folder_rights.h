// The rights of the product's folders below the all-users profile folder and
// the logger's error-log folder: one grant table per kind of folder. The
// install step gives each folder its table, and every folder the product
// makes itself later (the stack's data folder chain, the logger's folders)
// is made with the same table as a protected DACL, so that it never takes
// C:\ProgramData's "Users: create files and folders" by inheritance.
//
// Every table gives SYSTEM and Administrators full control and Users read
// and execute; the data folder adds the stack's accounts; in the log folders
// anyone may add a file, and what one adds only its creator (and SYSTEM and
// Administrators) may change: the right to add files is the folder's own,
// never inherited, or it would let every user write every file.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "util/security_descriptor.h"

namespace tq {

enum class FolderKind {
    kTrunk,  // holds the others
    kData,   // the status area's file
    kConfig, // configuration files
    kLog,    // log files, made by every process that logs
};

constexpr DWORD kFolderFullControl = FILE_ALL_ACCESS;                             // 0x001F01FF
constexpr DWORD kFolderReadExecute = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;    // 0x001200A9
constexpr DWORD kFolderModify = kFolderReadExecute | FILE_GENERIC_WRITE | DELETE; // 0x001301BF
// What the data folder gives the stack's writers and readers: the rights
// they have on the status area's file.
constexpr DWORD kDataWriterRights = 0x0013019F;
constexpr DWORD kDataReaderRights = 0x00120089;

// An account that the data folder grants besides SYSTEM, Administrators and
// Users: writers get the writers' rights on the status area's file, readers
// its read rights.
struct DataFolderAccount {
    std::wstring name;
    bool writer;
};

// One entry of a folder's DACL.
struct FolderGrant {
    std::wstring account;
    DWORD mask;
    BYTE inheritance;
};

// The grant table of one kind of folder, in the order of its entries; data
// is used for the data folder only.
std::vector<FolderGrant> folder_grants(FolderKind kind,
                                       const std::vector<DataFolderAccount>& data = {});

// The protected descriptor a folder of kind is made with: its table as the
// whole DACL, no owner (the maker's default owner, which the owner rule
// trusts). Built accounts by their well-known SIDs, others looked up by name.
class FolderSecurity {
  public:
    // kBuilt, or the step that failed with the thread's last error
    // (kLookUpAccount: ERROR_NONE_MAPPED for an account that does not exist).
    DescriptorStep build(FolderKind kind, const std::vector<DataFolderAccount>& data = {});
    SECURITY_ATTRIBUTES* attributes() noexcept { return descriptor_.attributes(); }

  private:
    SecurityDescriptor descriptor_;
};

} // namespace tq
