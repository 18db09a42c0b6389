// Objects that another process made under the area's names, with fake values
// in them: a reader uses one only when a trusted account made it over this
// backing file. Otherwise it maps the file itself, says so in a warning that
// names the object's owner, and shows the file's values.
#include "area_fixture.h"

#include <algorithm>

#include "shm/attachment_state.h"
#include "support/log_files.h"
#include "support/steered_process.h"

using namespace tqtest;

namespace {

constexpr wchar_t kShared[] = L"Global\\lumo_shm_prvinfo";
constexpr wchar_t kFallback[] = L"Local\\lumo_shm_prvinfo_local";

enum class Backing { kThisFile, kPagefile, kOtherFile };

struct SquatCase {
    const char* what;
    const wchar_t* name;
    const wchar_t* descriptor; // every right for everyone: only the owner and the file decide
    Backing backing;
    const char* warning; // the warning's text after its level, function and code
};

// The warning's function: the step that found the object.
const char* functionOf(const wchar_t* name) {
    return name == kShared ? "map_view_of_file_object" : "create_temp_file_mapping_object";
}

const SquatCase kSquatCases[] = {
    {"LOCAL SERVICE's page-file section as the shared mapping", kShared, L"O:LSD:(A;;GA;;;WD)",
     Backing::kPagefile,
     "Mapping object has been created by an untrusted owner. The backing file is mapped "
     "privately. name=Global\\lumo_shm_prvinfo owner=S-1-5-19"},
    {"Users' mapping of this very file as the shared mapping", kShared, L"O:BUD:(A;;GA;;;WD)",
     Backing::kThisFile,
     "Mapping object has been created by an untrusted owner. The backing file is mapped "
     "privately. name=Global\\lumo_shm_prvinfo owner=S-1-5-32-545"},
    {"SYSTEM's mapping of this very file, letting everyone write it, as the shared mapping",
     kShared, L"O:SYD:(A;;GA;;;BA)(A;;GW;;;WD)", Backing::kThisFile,
     "Mapping object has been created by an untrusted owner. The backing file is mapped "
     "privately. name=Global\\lumo_shm_prvinfo owner=S-1-5-18 (its DACL lets others write)"},
    {"SYSTEM's page-file section as the shared mapping", kShared,
     L"O:SYD:(A;;GA;;;SY)(A;;GA;;;BA)(A;;GR;;;WD)", Backing::kPagefile,
     "Mapping object does not map the backing file. The backing file is mapped privately. "
     "name=Global\\lumo_shm_prvinfo owner=S-1-5-18"},
    {"Administrators' mapping of another file as the shared mapping", kShared,
     L"O:BAD:(A;;GA;;;SY)(A;;GA;;;BA)(A;;GR;;;WD)", Backing::kOtherFile,
     "Mapping object does not map the backing file. The backing file is mapped privately. "
     "name=Global\\lumo_shm_prvinfo owner=S-1-5-32-544"},
    {"LOCAL SERVICE's page-file section as the fallback", kFallback, L"O:LSD:(A;;GA;;;WD)",
     Backing::kPagefile,
     "Mapping object has been created by an untrusted owner. The backing file is mapped "
     "privately. name=Local\\lumo_shm_prvinfo_local owner=S-1-5-19"},
    {"SYSTEM's page-file section as the fallback", kFallback,
     L"O:SYD:(A;;GA;;;SY)(A;;GA;;;BA)(A;;GR;;;WD)", Backing::kPagefile,
     "Mapping object does not map the backing file. The backing file is mapped privately. "
     "name=Local\\lumo_shm_prvinfo_local owner=S-1-5-18"},
    {"Administrators' mapping of another file as the fallback", kFallback,
     L"O:BAD:(A;;GA;;;SY)(A;;GA;;;BA)(A;;GR;;;WD)", Backing::kOtherFile,
     "Mapping object does not map the backing file. The backing file is mapped privately. "
     "name=Local\\lumo_shm_prvinfo_local owner=S-1-5-32-544"},
};

// The first bytes of the object under name as another process sees them.
std::vector<uint8_t> objectBytes(const wchar_t* name) {
    tq::UniqueHandle mapping(OpenFileMappingW(FILE_MAP_READ, FALSE, name));
    tq::UniqueView view(mapping ? MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, kAreaBytes)
                                : nullptr);
    if (!view)
        return {};
    const uint8_t* bytes = static_cast<const uint8_t*>(view.get());
    return std::vector<uint8_t>(bytes, bytes + kAreaBytes);
}

class SquattedMapping : public AreaTest {
  protected:
    // The backing file's own values: a running function and no fake ones.
    std::vector<uint8_t> fileArea() {
        std::vector<uint8_t> area = defaultArea();
        setPayload32(area, 64, 1);
        return area;
    }
    std::wstring backingOf(Backing backing) {
        switch (backing) {
        case Backing::kThisFile:
            return L"file:" + sandbox.backingFile();
        case Backing::kOtherFile:
            return L"new:" + sandbox.root() + L"\\other-area.bin";
        case Backing::kPagefile:
            break;
        }
        return L"pagefile";
    }
    // The lines logged meanwhile, without time and source line.
    std::vector<std::string> loggedLines() {
        std::vector<std::string> lines;
        for (const std::string& line : stopLoggingAndReadLog(sandbox))
            lines.push_back(withoutTimeAndLine(line));
        deleteTree(loggerFileFolder(sandbox));
        return lines;
    }
};

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(SquattedMapping, AReaderShowsTheFilesValuesAndWarnsOfTheOwner) {
    for (const SquatCase& c : kSquatCases) {
        SCOPED_TRACE(c.what);
        writeArea(fileArea());
        HeldMapping squatter(c.descriptor, backingOf(c.backing), L"1672", c.name);
        ASSERT_TRUE(squatter.ready());
        const std::vector<uint8_t> held = objectBytes(c.name);
        ASSERT_EQ(log_start(), 1);
        ASSERT_EQ(attach_softlumoip_info_area_readonly(), 1);
        EXPECT_EQ(readRecord32(64), 1u) << "the squatter's 0x1234";
        EXPECT_EQ(readRecord32(4), 0u) << "the squatter's 0x4321";
        std::vector<std::string> lines = loggedLines();
        const std::string warning = std::string("[Warn ], FILE=lumoShmAccessPrvInfo, FUNC=") +
                                    functionOf(c.name) + ", errorCode=0x1000fe61000000b7, " +
                                    c.warning;
        EXPECT_TRUE(contains(lines, warning)) << warning << "\n" << ::testing::PrintToString(lines);
        EXPECT_TRUE(contains(lines, "[Info ], FILE=lumoShmAccessPrvInfo, "
                                    "FUNC=attach_softlumoip_info_area_readonly, "
                                    "errorCode=0x0100fe6100000000, Success in attachment to a "
                                    "shared memory (readonly)"));
        EXPECT_EQ(detach_softlumoip_info_area(), 1);
        EXPECT_EQ(objectBytes(c.name), held) << "the squatter's object changed";
        EXPECT_EQ(readFileBytes(sandbox.backingFile()), fileArea());
        EXPECT_EQ(squatter.stop(), 0);
    }
}

// The writable attach maps the file itself as well: what it writes reaches
// the file, and nothing reaches the squatter's object.
TEST_F(SquattedMapping, AWritableAttachWritesTheFileAndNotTheSquattersObject) {
    for (Backing backing : {Backing::kPagefile, Backing::kOtherFile}) {
        writeArea(fileArea());
        HeldMapping squatter(L"O:SYD:(A;;GA;;;SY)(A;;GA;;;BA)(A;;GR;;;WD)", backingOf(backing));
        ASSERT_TRUE(squatter.ready());
        const std::vector<uint8_t> held = objectBytes(kShared);
        ASSERT_EQ(attach_softlumoip_info_area_writable(), 1);
        EXPECT_EQ(readRecord32(64), 1u);
        const uint32_t value = 0x77;
        EXPECT_EQ(write_data_to_softlumoip_info_area(10, &value, sizeof value, 50), 4u);
        EXPECT_EQ(detach_softlumoip_info_area(), 1);
        std::vector<uint8_t> expected = fileArea();
        setPayload32(expected, 10, 0x77);
        EXPECT_EQ(readFileBytes(sandbox.backingFile()), expected);
        EXPECT_EQ(objectBytes(kShared), held) << "the squatter's object changed";
        EXPECT_EQ(squatter.stop(), 0);
    }
}

// Any user may make an event, a mutex, a semaphore or a waitable timer under
// "Global\" and "Local\" without any privilege, and the mapping calls fail
// with ERROR_INVALID_HANDLE on such a name: a reader maps the file itself,
// names the object, its kind and its owner, and shows the file's values, live
// (a write to the file shows at once); the object is left as it is.
TEST_F(SquattedMapping, AnObjectOfAnotherKindUnderANameBlocksNoReader) {
    struct Case {
        const wchar_t* kind;
        const wchar_t* name;
        uint16_t mode;
        const char* warning; // after level, function and code
    };
    const Case cases[] = {
        {L"event", kShared, 1,
         "Mapping object name is held by an event. The backing file is mapped privately. "
         "name=Global\\lumo_shm_prvinfo owner=S-1-5-19"},
        {L"mutex", kShared, 1,
         "Mapping object name is held by a mutex. The backing file is mapped privately. "
         "name=Global\\lumo_shm_prvinfo owner=S-1-5-19"},
        {L"semaphore", kShared, 2,
         "Mapping object name is held by a semaphore. The backing file is mapped privately. "
         "name=Global\\lumo_shm_prvinfo owner=S-1-5-19"},
        {L"timer", kShared, 1,
         "Mapping object name is held by a waitable timer. The backing file is mapped "
         "privately. name=Global\\lumo_shm_prvinfo owner=S-1-5-19"},
        {L"event", kFallback, 1,
         "Mapping object name is held by an event. The backing file is mapped privately. "
         "name=Local\\lumo_shm_prvinfo_local owner=S-1-5-19"},
        {L"semaphore", kFallback, 1,
         "Mapping object name is held by a semaphore. The backing file is mapped privately. "
         "name=Local\\lumo_shm_prvinfo_local owner=S-1-5-19"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(std::wstring(c.kind) + L" " + c.name));
        writeArea(fileArea());
        HeldObject planted(c.kind, c.name, L"O:LSD:(A;;GA;;;WD)");
        ASSERT_TRUE(planted.ready());
        ASSERT_EQ(log_start(), 1);
        ASSERT_EQ(c.mode == 1 ? attach_softlumoip_info_area_readonly()
                              : attach_softlumoip_info_area_writable(),
                  1);
        EXPECT_EQ(readRecord32(64), 1u);
        // The stack's next write, through another handle of the file.
        tq::UniqueFile writer(CreateFileW(sandbox.backingFile().c_str(), GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        const uint32_t value = 0x99;
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(recordOffset(4) + 4); // after its header
        DWORD written = 0;
        ASSERT_TRUE(writer && WriteFile(writer.get(), &value, sizeof value, &written, &at));
        writer.reset();
        EXPECT_EQ(readRecord32(4), 0x99u) << "not the file's live values";
        const std::vector<std::string> lines = loggedLines();
        const std::string warning = std::string("[Warn ], FILE=lumoShmAccessPrvInfo, FUNC=") +
                                    functionOf(c.name) + ", errorCode=0x1000fe6100000006, " +
                                    c.warning;
        EXPECT_TRUE(contains(lines, warning)) << warning << "\n" << ::testing::PrintToString(lines);
        EXPECT_EQ(detach_softlumoip_info_area(), 1);
        EXPECT_EQ(planted.stop(), 0) << "the planted object was touched";
    }
}

// Beside them, the area's own objects are used without a warning: a trusted
// owner's shared mapping over this file, and another reader's fallback.
TEST_F(SquattedMapping, TheAreasOwnObjectsAreUsedWithoutAWarning) {
    writeArea(fileArea());
    for (const wchar_t* name : {kShared, kFallback}) {
        SCOPED_TRACE(narrow(name));
        // Another process of this account, mapping this file under the name.
        HeldMapping own(L"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;GR;;;WD)", backingOf(Backing::kThisFile),
                        L"1672", name);
        ASSERT_TRUE(own.ready());
        ASSERT_EQ(log_start(), 1);
        ASSERT_EQ(attach_softlumoip_info_area_readonly(), 1);
        EXPECT_EQ(readRecord32(64), 1u);
        std::vector<std::string> lines = loggedLines();
        for (const std::string& line : lines)
            EXPECT_EQ(line.find("[Warn ]"), std::string::npos) << line;
        EXPECT_EQ(detach_softlumoip_info_area(), 1);
        EXPECT_EQ(own.stop(), 0);
    }
}

} // namespace
