// A sandbox whose backing file the test writes, detached again after each test.
#pragma once

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "access/dacl_view.h"
#include "log/log_report.h"
#include "shm/area_creation.h"
#include "shm/lumoShmAccessPrvInfo.h"
#include "support/area_file.h"
#include "support/child_process.h"
#include "support/expected_codes.h"
#include "support/expected_names.h"
#include "support/peer_lock.h"
#include "support/sandbox.h"
#include "util/win_handles.h"

// Accounts every Windows machine has, standing in for the stack's groups
// (which exist only where the stack is installed) in creations that must succeed.
inline const UserAccessInfoForC kMachineFileRights[] = {
    {L"SYSTEM", 0x0013019F},
    {L"Administrators", 0x0013019F},
    {L"Users", 0x00120089},
    {L"", 0},
    {L"", 0},
    {L"", 0},
};
inline const SetDaclTbl kMachineMappingRights[] = {
    {L"SYSTEM", 0x00030006}, {L"Administrators", 0x00030006}, {L"Users", 0x00000004}, {L"", 0}};
inline const AreaAccountTables kMachineAccounts = {kMachineFileRights, kMachineMappingRights};

// Whether an object holds the shared mapping's name.
inline bool sharedMappingExists() {
    return static_cast<bool>(tq::UniqueHandle(
        OpenFileMappingW(FILE_MAP_READ, FALSE, tqtest::expected::kSharedMappingName)));
}

class AreaTest : public tqtest::SandboxTest {
  protected:
    // Creation forwards the grant's entries, which starts logging in the
    // sandbox: stop it before the sandbox goes.
    void TearDown() override {
        detach_softlumoip_info_area();
        log_stop();
    }

    void writeArea(const std::vector<uint8_t>& bytes) {
        tqtest::writeFileBytes(sandbox.backingFile(), bytes);
    }
    void writeDefaultArea() { writeArea(tqtest::defaultArea()); }
};

// The shared mapping over the sandbox's backing file, as a writer process
// would create it; lets a test attach writable in its own process. Made with
// a descriptor, as the stack makes it, so that the object has this account's
// default owner: one made without any has no owner under Wine, and readers
// would trust none.
class SharedMapping {
  public:
    explicit SharedMapping(const std::wstring& backingFile)
        : file_(CreateFileW(backingFile.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;GR;;;WD)", SDDL_REVISION_1, &descriptor, nullptr));
        tq::UniqueLocal descriptorOwner(descriptor);
        SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
        if (file_)
            mapping_.reset(CreateFileMappingW(file_.get(), &security, PAGE_READWRITE | SEC_COMMIT,
                                              0, tqtest::kAreaBytes,
                                              tqtest::expected::kSharedMappingName));
        EXPECT_TRUE(static_cast<bool>(mapping_))
            << "shared mapping not created: " << GetLastError();
    }

  private:
    tq::UniqueFile file_;
    tq::UniqueHandle mapping_;
};

// Attached writable through a shared mapping this process made.
class WritableAreaTest : public AreaTest {
  protected:
    void SetUp() override {
        writeDefaultArea();
        mapping_ = std::make_unique<SharedMapping>(sandbox.backingFile());
        ASSERT_EQ(attach_softlumoip_info_area_writable(), 1);
    }
    void TearDown() override {
        AreaTest::TearDown();
        mapping_.reset();
    }
    std::unique_ptr<SharedMapping> mapping_;
};

// The DACL of a kernel object (a mapping) as the object reports it.
inline tqtest::DaclView kernelObjectDacl(HANDLE object) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL dacl = nullptr;
    DWORD error = GetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, &dacl, nullptr, &descriptor);
    EXPECT_EQ(error, 0u) << "GetSecurityInfo";
    if (error != 0)
        return {};
    tq::UniqueLocal owner(descriptor);
    return tqtest::daclOf(descriptor);
}

// A DACL that is present, protected or not, with exactly these entries in order.
inline void expectDacl(const tqtest::DaclView& dacl, bool isProtected,
                       const std::vector<tqtest::AceView>& aces) {
    EXPECT_TRUE(dacl.present);
    EXPECT_EQ(dacl.isProtected, isProtected);
    EXPECT_EQ(dacl.aces, aces) << tqtest::describe(dacl);
}

// The live shared mapping, as made with the simulator's accounts: SYSTEM and
// Administrators may write it, Users may read it.
inline void expectMappingOfTheSimulatorsAccounts() {
    tq::UniqueHandle mapping(
        OpenFileMappingW(READ_CONTROL, FALSE, tqtest::expected::kSharedMappingName));
    ASSERT_TRUE(static_cast<bool>(mapping));
    expectDacl(kernelObjectDacl(mapping.get()), false,
               {{0, 0, 0x00030006, L"S-1-5-18"},
                {0, 0, 0x00030006, L"S-1-5-32-544"},
                {0, 0, 0x00000004, L"S-1-5-32-545"}});
}

inline uint32_t readRecord32(uint8_t record_no) {
    uint32_t value = 0xDEADBEEF;
    EXPECT_EQ(read_data_from_softlumoip_info_area(record_no, &value, sizeof value, 50), 4u)
        << "record " << int(record_no) << " error " << std::hex << GetLastError();
    return value;
}
