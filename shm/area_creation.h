// Creation of the status area, with the accounts its file and mapping grant.
#pragma once

#include "access/security_dacl.h"
#include "shm/lumoShmAccessPrvInfo.h"

// Rights the stack grants: writers and readers of the file and of the mapping.
constexpr DWORD kAreaFileWriteRights =
    0x0013019F; // all file rights but execute, delete-child, owner, DACL
constexpr DWORD kAreaFileReadRights = 0x00120089; // generic file read
constexpr DWORD kAreaMappingWriteRights = FILE_MAP_READ | FILE_MAP_WRITE | READ_CONTROL | DELETE;
constexpr DWORD kAreaMappingReadRights = FILE_MAP_READ;

// Rights granted at creation: on the backing file (five entries and an empty
// sixth) and on the shared mapping (ended by a mask of 0).
struct AreaAccountTables {
    const UserAccessInfoForC* file_rights;
    const SetDaclTbl* mapping_rights;
};

// The stack's own accounts, including its groups LMO_ZEP_MNGIF and LMO_ALL.
const AreaAccountTables& stack_area_accounts();

// initialize_softlumoip_info_area with other accounts: for machines without
// the stack's groups (a simulator, the tests under Wine).
int initialize_softlumoip_info_area_for(const AreaAccountTables& accounts);
