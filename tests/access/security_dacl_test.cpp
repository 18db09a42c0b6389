#include <gtest/gtest.h>

#include "access/registry_manager.h"
#include "access/security_dacl.h"
#include "dacl_view.h"
#include "localized_accounts.h"
#include "test_registry_key.h"
#include "util_fixture.h"

using namespace tqtest;

namespace {

const wchar_t kSystemSid[] = L"S-1-5-18";
const wchar_t kAdministratorsSid[] = L"S-1-5-32-544";
const wchar_t kUsersSid[] = L"S-1-5-32-545";

class SecurityDaclTest : public UtilTest {
  protected:
    void SetUp() override {
        file = path(L"zep_status.bin");
        writeFileText(file, "status");
        folder = path(L"Data");
        createFolders(folder);
    }

    bool grant(int32_t type, const std::wstring& target, std::vector<UserAccessInfo> table,
               HKEY top = nullptr) {
        table.push_back({}); // the empty entry that ends the table
        FileInfo info;
        info.type = type;
        info.path = target;
        info.hTopKey = top;
        return CSecurityDACL().setSecurity(info, table.data());
    }

    // Problems logged since the given count of them.
    std::vector<std::wstring> problemsSince(size_t count) const {
        std::vector<std::wstring> all = problems();
        return std::vector<std::wstring>(all.begin() + static_cast<std::ptrdiff_t>(count),
                                         all.end());
    }

    std::wstring file;
    std::wstring folder;
    FileSecurityRecorder recorder;
    TestRegistryKey testKey;
};

const std::vector<UserAccessInfo> kSystemAndUsers = {{L"SYSTEM", kWriteMask},
                                                     {L"Users", kReadMask}};

} // namespace

TEST_F(SecurityDaclTest, FileGetsAProtectedDaclOfExactlyTheListedAccounts) {
    ASSERT_TRUE(grant(kSecurityTypeFile, file, kSystemAndUsers)) << describe(problems());
    EXPECT_TRUE(problems().empty()) << describe(problems());

    ASSERT_EQ(recorder.writes().size(), 1u);
    const FileSecurityRecorder::Write& write = recorder.writes()[0];
    EXPECT_EQ(write.path, file);
    EXPECT_EQ(write.information, static_cast<SECURITY_INFORMATION>(DACL_SECURITY_INFORMATION));
    const DaclView dacl = write.dacl();
    EXPECT_TRUE(dacl.present);
    EXPECT_TRUE(dacl.isProtected);
    EXPECT_EQ(dacl.aclSize, 8 + (8 + 12) + (8 + 16)); // one entry per account
    const std::vector<AceView> expected = {allowed(kSystemSid, kWriteMask),
                                           allowed(kUsersSid, kReadMask)};
    EXPECT_EQ(dacl.aces, expected) << describe(dacl);

    // The write reached the file: it reads back as the same DACL written
    // directly does (Wine keeps of a file's DACL what its mode bits can say).
    const std::wstring reference = path(L"reference.bin");
    writeFileText(reference, "status");
    const DaclView untouched = fileDacl(reference);
    ASSERT_TRUE(writeFileDacl(reference, L"D:P(A;OICI;0x0013019f;;;SY)(A;OICI;0x00120089;;;BU)"));
    const DaclView kept = fileDacl(reference);
    ASSERT_NE(kept.aces, untouched.aces) << "nothing of the DACL shows in what is read back";
    const DaclView readBack = fileDacl(file);
    EXPECT_EQ(readBack.aces, kept.aces) << describe(readBack) << "\nexpected " << describe(kept);
    EXPECT_EQ(readBack.isProtected, kept.isProtected);
}

TEST_F(SecurityDaclTest, FolderAclHasRoomForTwoEntriesPerAccount) {
    ASSERT_TRUE(grant(kSecurityTypeFolder, folder, kSystemAndUsers)) << describe(problems());
    ASSERT_EQ(recorder.writes().size(), 1u);
    const DaclView dacl = recorder.writes()[0].dacl();
    EXPECT_TRUE(dacl.isProtected);
    EXPECT_EQ(dacl.aclSize, 8 + (16 + 2 * 12) + (16 + 2 * 16));
    EXPECT_EQ(dacl.aces, (std::vector<AceView>{allowed(kSystemSid, kWriteMask),
                                               allowed(kUsersSid, kReadMask)}))
        << describe(dacl);
}

// On a Windows in another language, where the English names of the built-in
// accounts are unknown, a file and a folder get the same DACL, byte for byte.
TEST_F(SecurityDaclTest, GrantsNeedNoEnglishNamesOfBuiltinAccounts) {
    const std::vector<UserAccessInfo> builtins = {
        {L"SYSTEM", kWriteMask}, {L"Administrators", kWriteMask}, {L"Users", kReadMask}};
    std::vector<BYTE> aces = allowedAceBytes(3, 0x0013019F, kSystemSidBytes);
    for (const std::vector<BYTE>& ace : {allowedAceBytes(3, 0x0013019F, kAdministratorsSidBytes),
                                         allowedAceBytes(3, 0x00120089, kUsersSidBytes)})
        aces.insert(aces.end(), ace.begin(), ace.end());
    struct Case {
        const char* what;
        int32_t type;
        std::wstring target;
        WORD aclSize;
    };
    const Case cases[] = {
        {"file", kSecurityTypeFile, file, 8 + 20 + 24 + 24},
        {"folder", kSecurityTypeFolder, folder, 8 + 2 * (20 + 24 + 24)},
    };
    NonEnglishAccountNames localized;
    for (const Case& c : cases) {
        ASSERT_TRUE(grant(c.type, c.target, builtins)) << c.what << describe(problems());
        std::vector<BYTE> expected = aclHeaderBytes(c.aclSize, 3);
        expected.insert(expected.end(), aces.begin(), aces.end());
        const FileSecurityRecorder::Write& write = recorder.writes().back();
        EXPECT_EQ(write.path, c.target);
        EXPECT_EQ(usedDaclBytes(const_cast<BYTE*>(write.descriptor.data())), expected) << c.what;
        EXPECT_TRUE(write.dacl().isProtected) << c.what;
    }
    EXPECT_EQ(recorder.writes().size(), 2u);
    EXPECT_TRUE(localized.asked().empty()) << describe(localized.asked());
    EXPECT_TRUE(problems().empty()) << describe(problems());
}

TEST_F(SecurityDaclTest, UnknownTypesAreTreatedLikeFiles) {
    ASSERT_TRUE(grant(7, file, kSystemAndUsers)) << describe(problems());
    ASSERT_EQ(recorder.writes().size(), 1u);
    EXPECT_EQ(recorder.writes()[0].dacl().aclSize, 8 + (8 + 12) + (8 + 16));
}

TEST_F(SecurityDaclTest, TableEndsAtTheFirstEmptyName) {
    ASSERT_TRUE(grant(kSecurityTypeFile, file,
                      {{L"SYSTEM", kWriteMask},
                       {L"Administrators", kWriteMask},
                       {L"", kReadMask},
                       {L"Users", kReadMask}}));
    ASSERT_EQ(recorder.writes().size(), 1u);
    EXPECT_EQ(recorder.writes()[0].dacl().aces,
              (std::vector<AceView>{allowed(kSystemSid, kWriteMask),
                                    allowed(kAdministratorsSid, kWriteMask)}));
}

TEST_F(SecurityDaclTest, OnlyTheFirstEntryNeedsAMask) {
    ASSERT_TRUE(grant(kSecurityTypeFile, file, {{L"SYSTEM", kWriteMask}, {L"Users", 0}}));
    ASSERT_EQ(recorder.writes().size(), 1u);
    EXPECT_EQ(recorder.writes()[0].dacl().aces,
              (std::vector<AceView>{allowed(kSystemSid, kWriteMask), allowed(kUsersSid, 0)}));
}

TEST_F(SecurityDaclTest, ArgumentChecks) {
    struct Case {
        const char* what;
        int32_t type;
        std::wstring target;
        bool table;
        std::vector<UserAccessInfo> entries;
        const wchar_t* failure;
    };
    const Case cases[] = {
        {"empty path", kSecurityTypeFile, L"", true, kSystemAndUsers, L"Argument fileInfo faild."},
        {"type 0", kSecurityTypeNone, file, true, kSystemAndUsers, L"Argument fileInfo faild."},
        {"no table", kSecurityTypeFile, file, false, {}, L"Argument userAccessInfo faild."},
        {"empty first name",
         kSecurityTypeFile,
         file,
         true,
         {{L"", kWriteMask}},
         L"Argument userAccessInfo faild."},
        {"first mask 0",
         kSecurityTypeFile,
         file,
         true,
         {{L"SYSTEM", 0}, {L"Users", kReadMask}},
         L"Argument userAccessInfo faild."},
    };
    for (const Case& c : cases) {
        const size_t before = problems().size();
        std::vector<UserAccessInfo> table = c.entries;
        table.push_back({});
        FileInfo info;
        info.type = c.type;
        info.path = c.target;
        EXPECT_FALSE(CSecurityDACL().setSecurity(info, c.table ? table.data() : nullptr)) << c.what;
        EXPECT_EQ(problemsSince(before),
                  (std::vector<std::wstring>{c.failure, L"isArgumentCorrect() err!"}))
            << c.what << describe(problemsSince(before));
    }
    EXPECT_TRUE(recorder.writes().empty());
}

TEST_F(SecurityDaclTest, UnknownAccountAnywhereFailsBeforeTheObjectIsTouched) {
    const std::vector<BYTE> before = fileDaclBytes(file);
    ASSERT_FALSE(before.empty());
    const std::wstring notMapped = errorText(ERROR_NONE_MAPPED);
    for (size_t position = 0; position < 3; ++position) {
        std::vector<UserAccessInfo> table = {
            {L"SYSTEM", kWriteMask}, {L"Administrators", kWriteMask}, {L"Users", kReadMask}};
        table[position].accountName = L"LMO_ZEP_MNGIF";
        const size_t count = problems().size();
        EXPECT_FALSE(grant(kSecurityTypeFile, file, table)) << position;
        const std::vector<std::wstring> expected = {
            L"LookupAccountName(LMO_ZEP_MNGIF) WARN (" + notMapped + L")",
            L"getAccountSid() err!",
            L"getAccountSid() err!",
            L"setSecurityDescriptorControl() err!",
        };
        EXPECT_EQ(problemsSince(count), expected) << position << describe(problemsSince(count));
    }
    EXPECT_TRUE(recorder.writes().empty());
    EXPECT_EQ(fileDaclBytes(file), before);
}

TEST_F(SecurityDaclTest, MissingFileFailsAtTheRead) {
    const std::wstring missing = path(L"missing.bin");
    EXPECT_FALSE(grant(kSecurityTypeFile, missing, kSystemAndUsers));
    const std::vector<std::wstring> seen = problems();
    ASSERT_EQ(seen.size(), 3u) << describe(seen);
    EXPECT_EQ(seen[0].rfind(L"GetFileSecurity() Error ([0x2] : ", 0), 0u) << describe(seen);
    EXPECT_EQ(seen[1], L"getFileFolderSID() err!");
    EXPECT_EQ(seen[2], L"setFileFolderSecurity() err!");
    EXPECT_TRUE(recorder.writes().empty());
}

TEST_F(SecurityDaclTest, FailedWriteIsReportedWithThePath) {
    recorder.failWith(ERROR_ACCESS_DENIED);
    EXPECT_FALSE(grant(kSecurityTypeFile, file, kSystemAndUsers));
    const std::vector<std::wstring> expected = {
        L"SetFileSecurity() err! FILE[" + file + L"], (" + errorText(ERROR_ACCESS_DENIED) + L")",
        L"setFileFolderSecurity() err!",
    };
    EXPECT_EQ(problems(), expected) << describe(problems());
}

// ---- registry keys: Wine keeps their DACL, so it is read back ------------

TEST_F(SecurityDaclTest, RegistryKeyReadsBackExactlyTheNewDacl) {
    ASSERT_TRUE(CRegistryManager::createRegistryKey(HKEY_CURRENT_USER, testKey.path()));
    const unsigned before = openHandleCount();
    ASSERT_TRUE(grant(kSecurityTypeRegistry, testKey.path(), kSystemAndUsers, HKEY_CURRENT_USER))
        << describe(problems());
    EXPECT_EQ(openHandleCount(), before) << "the key was left open";
    EXPECT_TRUE(problems().empty()) << describe(problems());
    EXPECT_TRUE(recorder.writes().empty());

    const DaclView dacl = keyDacl(HKEY_CURRENT_USER, testKey.path());
    EXPECT_TRUE(dacl.present);
    EXPECT_TRUE(dacl.isProtected);
    EXPECT_EQ(dacl.aces, (std::vector<AceView>{allowed(kSystemSid, kWriteMask),
                                               allowed(kUsersSid, kReadMask)}))
        << describe(dacl);
}

TEST_F(SecurityDaclTest, RegistryKeyKeepsItsDaclWhenAnAccountIsUnknown) {
    ASSERT_TRUE(CRegistryManager::createRegistryKey(HKEY_CURRENT_USER, testKey.path()));
    const DaclView before = keyDacl(HKEY_CURRENT_USER, testKey.path());
    EXPECT_FALSE(grant(kSecurityTypeRegistry, testKey.path(),
                       {{L"SYSTEM", kWriteMask}, {L"LMO_ALL", kReadMask}}, HKEY_CURRENT_USER));
    const DaclView after = keyDacl(HKEY_CURRENT_USER, testKey.path());
    EXPECT_EQ(after.isProtected, before.isProtected);
    EXPECT_EQ(after.aces, before.aces) << describe(after);
}

TEST_F(SecurityDaclTest, RegistryWithoutTopKeyFailsAtTheOpen) {
    EXPECT_FALSE(grant(kSecurityTypeRegistry, L"Software\\x", kSystemAndUsers));
    const std::vector<std::wstring> expected = {
        L"Argument hTopKey failed.",
        L"isArgumentCorrect() failed",
        L"CRegistryManager::openRegistory(Software\\x) err!",
        L"setRegistrySecurity() err!",
    };
    EXPECT_EQ(problems(), expected) << describe(problems());
}

TEST_F(SecurityDaclTest, MissingRegistryKeyFailsAtTheOpen) {
    EXPECT_FALSE(grant(kSecurityTypeRegistry, testKey.path(), kSystemAndUsers, HKEY_CURRENT_USER));
    EXPECT_FALSE(testKey.exists());
    const std::vector<std::wstring> expected = {
        L"RegOpenKeyEx(0x80000001, " + testKey.path() + L") failed. (" +
            errorText(ERROR_FILE_NOT_FOUND) + L")",
        L"CRegistryManager::openRegistory(" + testKey.path() + L") err!",
        L"setRegistrySecurity() err!",
    };
    EXPECT_EQ(problems(), expected) << describe(problems());
}

// ---- every path releases its heap blocks -----------------------------------

TEST_F(SecurityDaclTest, GrantsReleaseTheirHeapBlocksOnEveryPath) {
    ASSERT_TRUE(CRegistryManager::createRegistryKey(HKEY_CURRENT_USER, testKey.path()));
    struct Case {
        const char* what;
        int32_t type;
        std::wstring target;
        HKEY top;
        std::vector<UserAccessInfo> table;
    };
    const Case cases[] = {
        {"registry key", kSecurityTypeRegistry, testKey.path(), HKEY_CURRENT_USER, kSystemAndUsers},
        {"folder", kSecurityTypeFolder, folder, nullptr, kSystemAndUsers},
        {"unknown account",
         kSecurityTypeFile,
         file,
         nullptr,
         {{L"SYSTEM", kWriteMask}, {L"Users", kReadMask}, {L"LMO_ALL", kReadMask}}},
        {"missing file", kSecurityTypeFile, path(L"missing.bin"), nullptr, kSystemAndUsers},
    };
    for (const Case& c : cases) {
        grant(c.type, c.target, c.table, c.top); // warm up whatever the system caches
        const size_t before = processHeapBusyBlocks();
        grant(c.type, c.target, c.table, c.top);
        EXPECT_EQ(processHeapBusyBlocks(), before) << c.what;
    }
}
