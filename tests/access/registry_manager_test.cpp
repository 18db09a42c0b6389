#include <gtest/gtest.h>

#include "access/registry_manager.h"
#include "test_registry_key.h"
#include "util/win_handles.h"
#include "util_fixture.h"

using namespace tqtest;

namespace {

class RegistryManagerTest : public UtilTest {
  protected:
    void SetUp() override {
        // Warm up the predefined key's own handle, so later probes compare like with like.
        HKEY warm = nullptr;
        RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &warm);
        if (warm)
            RegCloseKey(warm);
    }

    DWORD valueCount() const {
        tq::UniqueRegKey key;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, testKey.path().c_str(), 0, KEY_READ, key.put()) !=
            ERROR_SUCCESS)
            return ~0u;
        DWORD count = 0;
        RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                         nullptr, nullptr, nullptr, nullptr);
        return count;
    }

    TestRegistryKey testKey;
};

} // namespace

TEST_F(RegistryManagerTest, CreatesKeyAndValueThenFindsTheKeyExisting) {
    const std::wstring& sub = testKey.path();
    const DWORD number = 0x12345678;
    const unsigned before = openHandleCount();
    CRegistryManager first(HKEY_CURRENT_USER, sub, L"Number", REG_DWORD,
                           reinterpret_cast<const BYTE*>(&number), sizeof number);
    ASSERT_TRUE(first.createRegistry());

    const wchar_t text[] = L"value text";
    CRegistryManager second(HKEY_CURRENT_USER, sub, L"Text", REG_SZ,
                            reinterpret_cast<const BYTE*>(text), sizeof text);
    ASSERT_TRUE(second.createRegistry());
    EXPECT_EQ(openHandleCount(), before) << "a registry handle was left open";

    DWORD readNumber = 0;
    DWORD size = sizeof readNumber;
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, sub.c_str(), L"Number", RRF_RT_REG_DWORD, nullptr,
                           &readNumber, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(readNumber, number);
    wchar_t readText[32] = {};
    size = sizeof readText;
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, sub.c_str(), L"Text", RRF_RT_REG_SZ, nullptr,
                           readText, &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(readText, text);

    const std::vector<std::wstring> expected = {
        L"Created New Registry(0x80000001, " + sub + L")",
        L"Registry(0x80000001, " + sub + L") is already exist",
    };
    EXPECT_EQ(messages(), expected) << describe(messages());
}

TEST_F(RegistryManagerTest, NoValueNamedCreatesOnlyTheKey) {
    CRegistryManager manager(HKEY_CURRENT_USER, testKey.path());
    ASSERT_TRUE(manager.createRegistry());
    EXPECT_TRUE(testKey.exists());
    EXPECT_EQ(valueCount(), 0u);
    ASSERT_FALSE(log.entries().empty());
    EXPECT_EQ(log.entries().back().tag, L"[DEBUG]");
    EXPECT_EQ(log.entries().back().message, L"Do not need to create registry entry.");

    // createRegEntry without a value name fails: it never means the default value.
    EXPECT_FALSE(manager.createRegEntry());
    EXPECT_EQ(valueCount(), 0u);
    EXPECT_EQ(problems(), std::vector<std::wstring>{L"Argument cszRegEntry failed."});
}

TEST_F(RegistryManagerTest, SettingAValueOfAMissingKeyFailsWithoutCreatingIt) {
    const DWORD number = 1;
    CRegistryManager manager(HKEY_CURRENT_USER, testKey.path(), L"Number", REG_DWORD,
                             reinterpret_cast<const BYTE*>(&number), sizeof number);
    const unsigned before = openHandleCount();
    EXPECT_FALSE(manager.createRegEntry());
    EXPECT_EQ(openHandleCount(), before);
    EXPECT_FALSE(testKey.exists());
    const std::vector<std::wstring> expected = {
        L"RegOpenKeyEx(0x80000001, " + testKey.path() + L") failed. (" +
            errorText(ERROR_FILE_NOT_FOUND) + L")",
        L"CRegistryManager::openRegistry() failed",
    };
    EXPECT_EQ(problems(), expected) << describe(problems());
}

TEST_F(RegistryManagerTest, OpenRegistryChecksArgumentsAndOpensExistingKeysOnly) {
    HKEY key = nullptr;
    EXPECT_FALSE(CRegistryManager::openRegistry(nullptr, L"Software", key));
    EXPECT_FALSE(CRegistryManager::openRegistry(HKEY_CURRENT_USER, L"", key));
    EXPECT_FALSE(CRegistryManager::openRegistry(HKEY_CURRENT_USER, testKey.path(), key));
    EXPECT_EQ(key, nullptr);
    EXPECT_FALSE(testKey.exists());
    const std::wstring missingMachineKey = testKey.path() + L"-machine";
    EXPECT_FALSE(CRegistryManager::openRegistry(HKEY_LOCAL_MACHINE, missingMachineKey, key));
    const std::wstring notFound = errorText(ERROR_FILE_NOT_FOUND);
    const std::vector<std::wstring> expected = {
        L"Argument hTopKey failed.",
        L"isArgumentCorrect() failed",
        L"Argument szSubKeyName failed.",
        L"isArgumentCorrect() failed",
        L"RegOpenKeyEx(0x80000001, " + testKey.path() + L") failed. (" + notFound + L")",
        L"RegOpenKeyEx(0x80000002, " + missingMachineKey + L") failed. (" + notFound + L")",
    };
    EXPECT_EQ(problems(), expected) << describe(problems());

    ASSERT_TRUE(CRegistryManager::createRegistryKey(HKEY_CURRENT_USER, testKey.path()));
    ASSERT_TRUE(CRegistryManager::openRegistry(HKEY_CURRENT_USER, testKey.path(), key));
    const unsigned withKey = openHandleCount();
    tq::UniqueRegKey owner(key); // the caller's to close
    const DWORD one = 1;
    EXPECT_EQ(RegSetValueExW(key, L"w", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
              ERROR_SUCCESS); // opened with all access
    owner.reset();
    // The handle probe of the other tests sees registry keys.
    EXPECT_EQ(openHandleCount(), withKey - 1);
}

TEST_F(RegistryManagerTest, FailedCreationIsLoggedAtEveryLevel) {
    // A top key that is no open handle at all.
    const HKEY invalid = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x7FFFFF0));
    CRegistryManager manager(invalid, L"child", L"v", REG_DWORD, nullptr, 0);
    EXPECT_FALSE(manager.createRegistry());
    const std::vector<std::wstring> expected = {
        L"RegCreateKeyEx(0x7fffff0, child) failed. (" + errorText(ERROR_INVALID_HANDLE) + L")",
        L"CRegistryManager::createRegistryKey() Error",
    };
    EXPECT_EQ(problems(), expected) << describe(problems());
}

TEST_F(RegistryManagerTest, FailedSetKeepsTheCreatedKey) {
    // Data the system cannot read: the set fails after the key was created.
    const BYTE* unreadable = reinterpret_cast<const BYTE*>(static_cast<uintptr_t>(0x10));
    CRegistryManager manager(HKEY_CURRENT_USER, testKey.path(), L"Number", REG_DWORD, unreadable,
                             4);
    const unsigned before = openHandleCount();
    EXPECT_FALSE(manager.createRegistry());
    EXPECT_EQ(openHandleCount(), before);
    EXPECT_TRUE(testKey.exists()); // nothing is rolled back
    const std::vector<std::wstring> expected = {
        L"RegSetValueEx(0x80000001, " + testKey.path() + L", Number) failed. (" +
            errorText(ERROR_NOACCESS) + L")",
        L"CRegistryManager::createRegEntry() Error",
    };
    EXPECT_EQ(problems(), expected) << describe(problems());
}
