// A backing file or folder another account made before the stack first ran
// is refused: its maker owns it (and keeps WRITE_DAC over any grant), and may
// keep a handle or a view of it open for writing across the creation.
// Creation refuses both, reports the path (and the owner), and leaves the
// planted object as it was; both attaches refuse a foreign-owned file too.
// Wine cannot set a file's owner: owners come through the owner seam
// (support/foreign_owner.h); handles and views from a real helper process.
#include "area_fixture.h"

#include "shm/attachment_state.h"
#include "support/foreign_owner.h"
#include "support/links.h"
#include "support/log_files.h"
#include "support/steered_process.h"

using namespace tqtest;

namespace {

constexpr char kForeign[] = "S-1-5-21-1004336348-1177238915-682003330-1001";

class PlantedArea : public AreaTest {
  protected:
    std::wstring tessaly() const { return sandbox.allUsersProfile() + L"\\Tessaly"; }

    // Runs creation with logging on (started before the owners are planted:
    // the logger uses no folder another account owns either): its result,
    // last error and log lines.
    int create(DWORD& error, std::vector<std::string>& log) {
        int created = initialize_softlumoip_info_area_for(kMachineAccounts);
        error = GetLastError();
        log = stopLoggingAndReadLog(sandbox);
        deleteTree(loggerFileFolder(sandbox)); // each run reads its own lines
        return created;
    }
};

// Where the owner sits, and what creation then does.
struct OwnerCase {
    const char* what;
    const wchar_t* owned; // below the profile folder
    const char* owner;
    bool created;
    const char* refusal;   // the report's text, its path and owner follow
    const char* dacl = ""; // SDDL of its DACL; "" its own
};

const OwnerCase kOwnerCases[] = {
    {"the backing file a user's",
     L"\\Tessaly\\IA\\Quilon\\Platform\\LumoIPSoftStack\\Core\\Data\\zep_status.bin", kForeign,
     false, "The backing file has an untrusted owner"},
    {"the data folder a user's", L"\\Tessaly\\IA\\Quilon\\Platform\\LumoIPSoftStack\\Core\\Data",
     kForeign, false, "A folder of the data folder's path has an untrusted owner"},
    {"the product's top folder a user's", L"\\Tessaly", kForeign, false,
     "A folder of the data folder's path has an untrusted owner"},
    {"the backing file LOCAL SERVICE's",
     L"\\Tessaly\\IA\\Quilon\\Platform\\LumoIPSoftStack\\Core\\Data\\zep_status.bin", "S-1-5-19",
     false, "The backing file has an untrusted owner"},
    {"the backing file the Users group's",
     L"\\Tessaly\\IA\\Quilon\\Platform\\LumoIPSoftStack\\Core\\Data\\zep_status.bin",
     "S-1-5-32-545", false, "The backing file has an untrusted owner"},
    {"the backing file Administrators'",
     L"\\Tessaly\\IA\\Quilon\\Platform\\LumoIPSoftStack\\Core\\Data\\zep_status.bin",
     "S-1-5-32-544", true, nullptr},
    {"the data folder TrustedInstaller's",
     L"\\Tessaly\\IA\\Quilon\\Platform\\LumoIPSoftStack\\Core\\Data",
     "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", true, nullptr},
    {"the top folder SYSTEM's", L"\\Tessaly", "S-1-5-18", true, nullptr},
    // A trusted owner's object that lets another account change it.
    {"the backing file SYSTEM's, everyone may write it",
     L"\\Tessaly\\IA\\Quilon\\Platform\\LumoIPSoftStack\\Core\\Data\\zep_status.bin", "S-1-5-18",
     false, "The backing file has an untrusted owner", "D:(A;;FA;;;SY)(A;;FA;;;WD)"},
    {"the data folder SYSTEM's, Users may change its DACL",
     L"\\Tessaly\\IA\\Quilon\\Platform\\LumoIPSoftStack\\Core\\Data", "S-1-5-18", false,
     "A folder of the data folder's path has an untrusted owner", "D:(A;OICI;FA;;;SY)(A;;WD;;;BU)"},
};

TEST_F(PlantedArea, CreationUsesOnlyFilesAndFoldersOfTrustedOwners) {
    std::vector<uint8_t> planted = defaultArea();
    setPayload32(planted, 100, 4242);
    for (const OwnerCase& c : kOwnerCases) {
        SCOPED_TRACE(c.what);
        deleteTree(sandbox.allUsersProfile() +
                   L"\\Tessaly\\IA\\Quilon\\Platform\\LumoIPSoftStack\\Core");
        writeFileBytes(sandbox.backingFile(), planted);
        ASSERT_EQ(log_start(), 1);
        ForeignOwners owners;
        const std::wstring owned = sandbox.allUsersProfile() + c.owned;
        owners.grant(owned, c.owner, c.dacl);
        const FileSnapshot before = snapshotFile(sandbox.backingFile());

        DWORD error = 0;
        std::vector<std::string> log;
        const int created = create(error, log);
        if (c.created) {
            EXPECT_EQ(created, 1);
            EXPECT_EQ(readFileBytes(sandbox.backingFile()), defaultArea());
            detach_softlumoip_info_area();
            continue;
        }
        EXPECT_EQ(created, 0);
        EXPECT_EQ(error, 0x20000123u);
        const std::string line =
            "[Error], FILE=lumoShmAccessPrvInfo, "
            "FUNC=initialize_softlumoip_info_area, errorCode=0x1100fe6120000123, " +
            std::string(c.refusal) + ". path=" + narrow(owned) + " owner=" + c.owner +
            (*c.dacl ? " (its DACL lets others write)" : "");
        std::vector<std::string> lines;
        for (const std::string& l : log)
            lines.push_back(withoutTimeAndLine(l));
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end())
            << line << "\n"
            << ::testing::PrintToString(lines);
        EXPECT_EQ(snapshotFile(sandbox.backingFile()), before) << "the planted file changed";
        EXPECT_FALSE(sharedMappingExists());
        EXPECT_EQ(g_shm.shm_file, nullptr);
    }
}

TEST_F(PlantedArea, NothingIsMadeInAFolderAnotherAccountOwns) {
    const std::wstring platform = tessaly() + L"\\IA\\Quilon\\Platform";
    createFolders(platform);
    ASSERT_EQ(log_start(), 1);
    ForeignOwners owners;
    owners.own(platform);
    DWORD error = 0;
    std::vector<std::string> log;
    EXPECT_EQ(create(error, log), 0);
    EXPECT_EQ(error, 0x20000123u);
    EXPECT_FALSE(fileExists(platform + L"\\LumoIPSoftStack\\Core")); // the logger made the rest
}

// Both attaches refuse a backing file another account owns: a reader shows
// none of its values, a writer writes none into it.
TEST_F(PlantedArea, BothAttachesRefuseAForeignOwnedFile) {
    writeDefaultArea();
    const FileSnapshot before = snapshotFile(sandbox.backingFile());
    ForeignOwners owners;
    owners.own(sandbox.backingFile());
    const struct {
        const char* what;
        int (*attach)();
    } attaches[] = {
        {"read-only", &attach_softlumoip_info_area_readonly},
        {"writable", &attach_softlumoip_info_area_writable},
    };
    SharedMapping shared(sandbox.backingFile()); // the writable attach's mapping
    for (const auto& a : attaches) {
        SCOPED_TRACE(a.what);
        SetLastError(0);
        EXPECT_EQ(a.attach(), 0);
        EXPECT_EQ(GetLastError(), 0x20000123u);
        EXPECT_EQ(g_shm.shm_file, nullptr);
        EXPECT_EQ(g_shm.shm_base, nullptr);
    }
    EXPECT_EQ(snapshotFile(sandbox.backingFile()), before);
}

// The planter's helper keeps the file open for writing, or a writable view
// of it, across the creation.
class HeldForWriting : public SteeredProcess {
  public:
    HeldForWriting(const std::wstring& path, const wchar_t* how)
        : SteeredProcess(L"area_holder.exe",
                         [&](const std::wstring& ready, const std::wstring& stop) {
                             return L"write " + path + L" " + ready + L" " + stop + L" " + how;
                         }) {}
};

TEST_F(PlantedArea, AHandleOrViewHeldForWritingAcrossCreationStopsIt) {
    for (const wchar_t* how : {L"handle", L"view"}) {
        SCOPED_TRACE(narrow(how));
        writeDefaultArea();
        const FileSnapshot before = snapshotFile(sandbox.backingFile());
        {
            HeldForWriting planter(sandbox.backingFile(), how);
            ASSERT_TRUE(planter.ready());
            ASSERT_EQ(log_start(), 1);
            DWORD error = 0;
            std::vector<std::string> log;
            EXPECT_EQ(create(error, log), 0);
            EXPECT_EQ(error, 32u); // ERROR_SHARING_VIOLATION
            EXPECT_EQ(linesWith(log, ", The backing file is open for writing in another "
                                     "process. path=" +
                                         narrow(sandbox.backingFile()))
                          .size(),
                      1u)
                << ::testing::PrintToString(log);
            EXPECT_TRUE(linesWith(log, "is ready").empty());
            EXPECT_FALSE(sharedMappingExists()) << "published over the planter's file";
            EXPECT_EQ(snapshotFile(sandbox.backingFile()), before);
            // The stack itself, a process of its own, does not start either.
            ChildProcess stack(siblingProgram(L"tqzep-stack.exe"), L"--interval 10 --ticks 1");
            EXPECT_EQ(stack.wait(), 1);
            EXPECT_FALSE(sharedMappingExists());
            EXPECT_EQ(snapshotFile(sandbox.backingFile()), before);
            EXPECT_EQ(planter.stop(), 0);
        }
        // Once it is gone, the stack starts and nothing it wrote shows.
        ASSERT_EQ(log_start(), 1);
        DWORD error = 0;
        std::vector<std::string> log;
        ASSERT_EQ(create(error, log), 1);
        EXPECT_EQ(readRecord32(100), 0u);
        EXPECT_EQ(readFileBytes(sandbox.backingFile()), defaultArea());
        detach_softlumoip_info_area();
    }
}

} // namespace
