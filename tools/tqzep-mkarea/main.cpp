// tqzep-mkarea: prepares a demo installation for tqzepctl: the status area's
// backing file with default records and a few sample values, the revision
// file, the stack's configuration file and the log folder.
//   tqzep-mkarea ALLUSERSPROFILE_FOLDER PROGRAMFILES_FOLDER
#include <windows.h>

#include <shlobj.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/product_paths.h"
#include "layout/product_layout.h"
#include "shm/record_layout.h"
#include "tools/common/tool_console.h"
#include "util/win_handles.h"

namespace {

constexpr char kRevisionText[] = "R1.02.03T20150101\n";
constexpr char kConfigText[] = "[LumoIP]\r\nDom=1\r\nStn=10\r\n";
using tq_layout::kLogFolder;

// Values a running stack might have left behind.
struct Sample {
    uint8_t record;
    uint64_t value; // little-endian into the record's 4 or 8 bytes
};
constexpr Sample kSamples[] = {
    {1, 256},           // 8-byte record
    {2, 1700000000000}, // 8-byte record
    {4, 42},
    {10, 0xFFFFFFFF},              // -1 as a signed number
    {shm_layout::kStateRecord, 1}, // the function runs
};
constexpr uint8_t kBlockRecord = 69; // 128 bytes: 00 01 02 ... 7f

uint8_t* payload(std::vector<uint8_t>& area, uint8_t record_no) {
    return area.data() + shm_layout::record_span(record_no).offset + shm_layout::kPayloadOffset;
}

std::vector<uint8_t> sample_area() {
    std::vector<uint8_t> area(shm_layout::kAreaSize, 0);
    shm_layout::write_default_records(area.data());
    for (const Sample& sample : kSamples) {
        uint32_t size = shm_layout::record_span(sample.record).payload_size;
        for (uint32_t i = 0; i < size && i < sizeof sample.value; ++i)
            payload(area, sample.record)[i] = static_cast<uint8_t>(sample.value >> (8 * i));
    }
    uint8_t* block = payload(area, kBlockRecord);
    for (uint32_t i = 0; i < shm_layout::record_span(kBlockRecord).payload_size; ++i)
        block[i] = static_cast<uint8_t>(i);
    return area;
}

std::wstring widen(const char* text) {
    return std::wstring(text, text + std::strlen(text));
}

bool make_folder(const std::wstring& folder) {
    int created = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    if (created != ERROR_SUCCESS && created != ERROR_ALREADY_EXISTS &&
        created != ERROR_FILE_EXISTS) {
        tool_console::err(L"cannot create " + folder + L" (error " + std::to_wstring(created) +
                          L")\n");
        return false;
    }
    return true;
}

bool write_file(const std::wstring& path, const void* bytes, size_t size) {
    if (!make_folder(path.substr(0, path.find_last_of(L'\\'))))
        return false;
    tq::UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (!file || !WriteFile(file.get(), bytes, static_cast<DWORD>(size), &written, nullptr) ||
        written != size) {
        const DWORD error = GetLastError();
        tool_console::err(L"cannot write " + path + L" (error " + std::to_wstring(error) + L")\n");
        return false;
    }
    tool_console::out(L"wrote " + path + L"\n");
    tool_console::flush();
    return true;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        tool_console::err(L"usage: tqzep-mkarea ALLUSERSPROFILE_FOLDER PROGRAMFILES_FOLDER\n");
        return 2;
    }
    const std::wstring profile = argv[1];
    const std::wstring programFiles = argv[2];
    const std::vector<uint8_t> area = sample_area();
    bool ok = write_file(profile + shm_layout::kDataFolder + shm_layout::kBackingFileName,
                         area.data(), area.size());
    ok = write_file(programFiles + widen(tqzep_api::kRevisionRelativePath), kRevisionText,
                    std::strlen(kRevisionText)) &&
         ok;
    ok = write_file(profile + widen(tqzep_api::kConfigRelativePath), kConfigText,
                    std::strlen(kConfigText)) &&
         ok;
    // The log folder, which the install step makes on an installed machine:
    // programs make only their own folder in it.
    ok = make_folder(profile + kLogFolder) && ok;
    return ok ? 0 : 1;
}
