// The accounts the stack's own creation grants, and their rights.
#include <gtest/gtest.h>

#include <string>

#include "shm/area_creation.h"

namespace {

struct Grant {
    const wchar_t* account;
    uint32_t mask;
};

TEST(AreaAccounts, StackGrantsItsFiveAccountsOnFileAndMapping) {
    // The first three accounts share the wider mask. The empty name with mask 0 ends the table.
    const Grant file[] = {
        {L"SYSTEM", 0x0013019F},  {L"Administrators", 0x0013019F}, {L"LMO_ZEP_MNGIF", 0x0013019F},
        {L"LMO_ALL", 0x00120089}, {L"Users", 0x00120089},          {L"", 0},
    };
    // Same accounts in the same order, with mapping rights: 0x4 for the last two lacks the 0x2 bit
    // that the first three hold.
    const Grant mapping[] = {
        {L"SYSTEM", 0x00030006},  {L"Administrators", 0x00030006}, {L"LMO_ZEP_MNGIF", 0x00030006},
        {L"LMO_ALL", 0x00000004}, {L"Users", 0x00000004},          {L"", 0},
    };
    const AreaAccountTables& tables = stack_area_accounts();
    // Six rows are five accounts plus the end entry, so an account added after Users fails at row
    // 5.
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(std::wstring(tables.file_rights[i].accountName), file[i].account) << "file " << i;
        EXPECT_EQ(tables.file_rights[i].accessMask, file[i].mask) << "file " << i;
        EXPECT_EQ(std::wstring(tables.mapping_rights[i].account_name), mapping[i].account)
            << "mapping " << i;
        EXPECT_EQ(tables.mapping_rights[i].access_mask, mapping[i].mask) << "mapping " << i;
    }
}

} // namespace
