// The backing file and the folders above it are used only as the plain
// objects their paths name. A link or a second name that another account
// planted inside the product's folders turns neither the stack nor a reader
// against another file: creation and both attaches refuse it with their own
// code, and the other file keeps its bytes, time stamps and rights.
#include "area_fixture.h"

#include <algorithm>
#include <map>

#include "shm/area_creation.h"
#include "shm/attachment_state.h"
#include "support/links.h"
#include "support/log_files.h"

using namespace tqtest;

namespace {

int createArea() {
    return initialize_softlumoip_info_area_for(kMachineAccounts);
}

std::wstring dataFolderOf(const std::wstring& profile) {
    std::wstring folder = profile + expected::kDataFolderBelowProfile;
    folder.pop_back();
    return folder;
}

std::wstring backingFileOf(const std::wstring& profile) {
    return dataFolderOf(profile) + L"\\" + expected::kBackingFileName;
}

// What a planted link leads to: the paths and how to make the link, in a
// folder of the case's own with its own profile folder.
struct Planted {
    std::wstring profile;   // the case's ALLUSERSPROFILE
    std::wstring elsewhere; // outside the product's folders
    std::wstring victim;    // the file someone wants used, a fake area in elsewhere
};

struct PlantCase {
    const char* what;
    void (*plant)(PlantedLinks& links, const Planted& p);
    bool readable;        // a reader that followed it would reach the victim
    bool refusedAtFolder; // creation stops at the data folder chain
    const char* verdict;  // the report's reason
};

const PlantCase kPlantCases[] = {
    {"backing file a symbolic link to another file",
     [](PlantedLinks& links, const Planted& p) {
         createFolders(dataFolderOf(p.profile));
         links.symbolic(p.victim, backingFileOf(p.profile));
     },
     true, false, "reached through a link"},
    {"backing file a second name of another file",
     [](PlantedLinks&, const Planted& p) {
         createFolders(dataFolderOf(p.profile));
         makeHardLink(p.victim, backingFileOf(p.profile));
     },
     true, false, "has more than one hard link"},
    {"data folder a symbolic link to another folder",
     [](PlantedLinks& links, const Planted& p) {
         createFolders(folderOf(dataFolderOf(p.profile)));
         links.symbolic(p.elsewhere, dataFolderOf(p.profile));
     },
     true, true, "reached through a link"},
    {"the product's top folder a symbolic link",
     [](PlantedLinks& links, const Planted& p) {
         // elsewhere holds the rest of the chain down to the victim's folder.
         const std::wstring tree = p.elsewhere + L"\\tree";
         const std::wstring below = dataFolderOf(L"") + L"\\zep_status.bin"; // "\Tessaly\..."
         writeFileBytes(tree + below.substr(wcslen(L"\\Tessaly")), readFileBytes(p.victim));
         links.symbolic(tree, p.profile + L"\\Tessaly");
     },
     true, true, "reached through a link"},
    {"backing file a symbolic link that leads nowhere",
     [](PlantedLinks& links, const Planted& p) {
         createFolders(dataFolderOf(p.profile));
         links.symbolic(p.elsewhere + L"\\new.bin", backingFileOf(p.profile));
     },
     false, false, "is a link"},
};

// Every file below folder, with its state.
std::map<std::wstring, FileSnapshot> treeState(const std::wstring& folder) {
    std::map<std::wstring, FileSnapshot> state;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return state;
    do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const std::wstring path = folder + L"\\" + name;
        state[path] = snapshotFile(path);
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            for (const auto& inner : treeState(path))
                state.insert(inner);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return state;
}

class LinksInAreaFolders : public AreaTest {
  protected:
    // A fresh case folder: its profile folder and, outside it, the victim.
    Planted plantCase(const PlantCase& c, int number) {
        const std::wstring root = sandbox.root() + L"\\case" + std::to_wstring(number);
        Planted p{root + L"\\ProgramData", root + L"\\elsewhere",
                  root + L"\\elsewhere\\zep_status.bin"};
        createFolders(p.profile);
        std::vector<uint8_t> fake = defaultArea();
        setPayload32(fake, 64, 0x1234);
        writeFileBytes(p.victim, fake);
        c.plant(links, p);
        return p;
    }

    // The line a refusal leaves, without its time and source line.
    static std::string refusal(const char* function, const char* subject, const char* verdict,
                               const std::wstring& path) {
        return std::string("[Error], FILE=lumoShmAccessPrvInfo, FUNC=") + function +
               ", errorCode=0x1100fe6120000122, " + subject + " (" + verdict +
               "). path=" + narrow(path);
    }

    // Runs call with ALLUSERSPROFILE at profile and the logger writing into
    // the sandbox; the lines it logged, without time and source line.
    std::vector<std::string> logged(const std::wstring& profile, int (*call)(), int& result,
                                    DWORD& error) {
        EXPECT_EQ(log_start(), 1);
        SetEnvironmentVariableW(L"ALLUSERSPROFILE", profile.c_str());
        SetLastError(0x12345678);
        result = call();
        error = GetLastError();
        SetEnvironmentVariableW(L"ALLUSERSPROFILE", sandbox.allUsersProfile().c_str());
        std::vector<std::string> lines;
        for (const std::string& line : stopLoggingAndReadLog(sandbox))
            lines.push_back(withoutTimeAndLine(line));
        deleteTree(loggerFileFolder(sandbox));
        return lines;
    }

    PlantedLinks links; // removed before the sandbox
};

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(LinksInAreaFolders, CreationRefusesThemAndLeavesTheOtherFileAlone) {
    int number = 0;
    for (const PlantCase& c : kPlantCases) {
        SCOPED_TRACE(c.what);
        const Planted p = plantCase(c, ++number);
        const auto before = treeState(p.elsewhere);

        int created = -1;
        DWORD error = 0;
        std::vector<std::string> lines = logged(p.profile, createArea, created, error);
        EXPECT_EQ(created, 0);
        EXPECT_EQ(error, expected::kNotPlainFile);
        const std::string line =
            c.refusedAtFolder
                ? refusal("initialize_softlumoip_info_area",
                          "The data folder is not a plain folder", c.verdict,
                          dataFolderOf(p.profile) + L"\\")
                : refusal("initialize_softlumoip_info_area", "The backing file is not a plain file",
                          c.verdict, backingFileOf(p.profile));
        EXPECT_TRUE(contains(lines, line)) << line << "\n" << ::testing::PrintToString(lines);
        EXPECT_EQ(g_shm.shm_file, nullptr);
        EXPECT_EQ(g_shm.shm_mapping, nullptr);
        EXPECT_EQ(g_shm.shm_base, nullptr);
        EXPECT_FALSE(sharedMappingExists());
        EXPECT_EQ(treeState(p.elsewhere), before) << "the link's target changed";

        // The stack itself, a process of its own, refuses it the same way.
        SetEnvironmentVariableW(L"ALLUSERSPROFILE", p.profile.c_str()); // the child inherits it
        ChildProcess stack(siblingProgram(L"tqzep-stack.exe"), L"--interval 10 --ticks 1");
        SetEnvironmentVariableW(L"ALLUSERSPROFILE", sandbox.allUsersProfile().c_str());
        EXPECT_EQ(stack.wait(), 1);
        EXPECT_EQ(treeState(p.elsewhere), before) << "the stack changed the link's target";
        EXPECT_FALSE(sharedMappingExists());
    }
    // Beside them, an area of plain folders is made.
    ASSERT_EQ(createArea(), 1);
    EXPECT_EQ(readFileBytes(sandbox.backingFile()), defaultArea());
}

TEST_F(LinksInAreaFolders, ReadersRefuseThemAndShowNoValue) {
    const struct {
        const char* what;
        int (*call)();
        const char* failed; // the attach's own line
    } readers[] = {
        {"read-only attach", attach_softlumoip_info_area_readonly,
         "[Error], FILE=lumoShmAccessPrvInfo, FUNC=attach_softlumoip_info_area_readonly, "
         "errorCode=0x1100fe6120000122, map_view_of_file_object failed (readonly)"},
        {"writable attach", attach_softlumoip_info_area_writable,
         "[Error], FILE=lumoShmAccessPrvInfo, FUNC=attach_softlumoip_info_area_writable, "
         "errorCode=0x1100fe6120000122, map_view_of_file_object failed (writable)"},
    };
    int number = 0;
    for (const PlantCase& c : kPlantCases) {
        if (!c.readable)
            continue;
        const Planted p = plantCase(c, ++number);
        const auto before = treeState(p.elsewhere);
        for (const auto& reader : readers) {
            SCOPED_TRACE(std::string(c.what) + ", " + reader.what);
            int attached = -1;
            DWORD error = 0;
            std::vector<std::string> lines = logged(p.profile, reader.call, attached, error);
            EXPECT_EQ(attached, 0);
            EXPECT_EQ(error, expected::kNotPlainFile);
            const std::string line =
                refusal("map_view_of_file_object", "The backing file is not a plain file",
                        c.verdict, backingFileOf(p.profile));
            EXPECT_TRUE(contains(lines, line)) << line << "\n" << ::testing::PrintToString(lines);
            EXPECT_TRUE(contains(lines, reader.failed)) << ::testing::PrintToString(lines);
            EXPECT_EQ(can_access_shm(expected::kModeReadOnly), 0) << "no value can be read";
            EXPECT_EQ(g_shm.shm_file, nullptr);
            EXPECT_EQ(treeState(p.elsewhere), before);
        }
        // The stack's presence is not told from such a file either.
        SetEnvironmentVariableW(L"ALLUSERSPROFILE", p.profile.c_str());
        int present = -1;
        EXPECT_EQ(query_stack_presence(&present), 0) << c.what;
        EXPECT_EQ(GetLastError(), expected::kNotPlainFile) << c.what;
        SetEnvironmentVariableW(L"ALLUSERSPROFILE", sandbox.allUsersProfile().c_str());
    }
    // Beside them, a plain backing file is attached and read.
    std::vector<uint8_t> area = defaultArea();
    setPayload32(area, 64, 1);
    writeArea(area);
    ASSERT_EQ(attach_softlumoip_info_area_readonly(), 1);
    EXPECT_EQ(readRecord32(64), 1u);
}

// A link above the profile folder is the machine's business: the profile
// folder reached through one works as any other.
TEST_F(LinksInAreaFolders, AProfileFolderReachedThroughALinkWorks) {
    const std::wstring linkedProfile = sandbox.root() + L"\\profile-link";
    links.symbolic(sandbox.allUsersProfile(), linkedProfile);
    SetEnvironmentVariableW(L"ALLUSERSPROFILE", linkedProfile.c_str());
    ASSERT_EQ(createArea(), 1);
    EXPECT_EQ(readFileBytes(sandbox.backingFile()), defaultArea());
    ChildProcess reader(siblingProgram(L"shm_peer.exe"), L"read32 0");
    EXPECT_EQ(reader.wait(), 1);
}

// A backing file made by creation can be opened by no ordinary account
// before the grant gives the stack's accounts their rights: the file as the
// grant finds it keeps only SYSTEM's, Administrators' and the creator's.
// Under Wine the rights given to the create call show as the file's mode: a
// file made without them is readable by everyone.
TEST_F(AreaTest, ANewBackingFileIsBornWithoutRightsForOrdinaryAccounts) {
    ASSERT_FALSE(fileExists(sandbox.backingFile()));
    DaclView made;
    FileSecurityRecorder recorder;
    recorder.beforeWrite([&] { made = fileDacl(sandbox.backingFile()); });
    EXPECT_EQ(createArea(), 1);
    ASSERT_EQ(recorder.writes().size(), 1u);
    const std::wstring ordinaryFile = sandbox.dataFolder() + L"\\ordinary.bin";
    writeFileText(ordinaryFile, "made without rights of its own");

    const auto grantsOrdinaryAccounts = [](const DaclView& dacl) {
        for (const AceView& ace : dacl.aces)
            for (const wchar_t* sid : {L"S-1-1-0", L"S-1-5-32-545", L"S-1-5-11"})
                if (ace.sid == sid)
                    return true;
        return false;
    };
    EXPECT_TRUE(grantsOrdinaryAccounts(fileDacl(ordinaryFile))) << describe(fileDacl(ordinaryFile));
    EXPECT_TRUE(made.present);
    EXPECT_FALSE(grantsOrdinaryAccounts(made)) << describe(made);
    bool system = false;
    for (const AceView& ace : made.aces)
        system = system || ace.sid == L"S-1-5-18";
    EXPECT_TRUE(system) << describe(made);
}

} // namespace
