// tqzepctl metrics: the Prometheus text exposition of an area, a missing
// area shown as data, and the atomic replacement of the --output file. The
// texts it makes are also left for promtool (TQ_METRICS_SAMPLES), which a
// host-side test runs on them.
#include <gtest/gtest.h>

#include <windows.h>

#include <sddl.h>

#include <algorithm>
#include <iterator>
#include <thread>

#include "support/area_file.h"
#include "support/file_dacl.h"
#include "support/links.h"
#include "support/log_files.h"
#include "tqzepctl_run.h"
#include "util/win_handles.h"

namespace tqtest {
namespace {

class TqzepctlMetrics : public TqzepctlTest {
  protected:
    // An area to read, and a collector's folder that holds an earlier file.
    std::wstring oldOutputFile() {
        writeArea(defaultArea());
        const std::wstring folder = sandbox.root() + L"\\textfile";
        createFolders(folder);
        writeFileText(folder + L"\\tqzep.prom", "old\n");
        return folder + L"\\tqzep.prom";
    }
};

std::vector<std::string> samplesOf(const std::string& text, const std::string& name) {
    std::vector<std::string> result;
    for (const std::string& line : lines(text))
        if (line.compare(0, name.size(), name) == 0 &&
            (line.size() == name.size() || line[name.size()] == ' ' || line[name.size()] == '{'))
            result.push_back(line);
    return result;
}

bool hasLine(const std::string& text, const std::string& line) {
    std::vector<std::string> all = lines(text);
    return std::find(all.begin(), all.end(), line) != all.end();
}

// Keeps a copy for the promtool check, when the test run asks for one.
void keepSample(const std::string& name, const std::string& text) {
    wchar_t folder[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(L"TQ_METRICS_SAMPLES", folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return;
    writeFileText(std::wstring(folder, n) + L"\\" + widen(name) + L".prom", text);
}

std::string fileText(const std::wstring& path) {
    std::vector<uint8_t> bytes = readFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

TEST_F(TqzepctlMetrics, EveryRecordAsAGaugeAndTheStateOnItsOwn) {
    std::vector<uint8_t> area = defaultArea();
    setPayload64(area, 1, 256);
    setPayload32(area, 10, 0xFFFFFFFF);
    setPayload32(area, 64, 3);
    setPayload32(area, 65, 0xC0000005); // a code above INT32_MAX
    setPayload(area, 69, std::vector<uint8_t>(128, 0xAB));
    writeArea(area);

    ToolRun r = run(L"metrics");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.find('\r'), std::string::npos) << "lines end with LF alone";
    keepSample("area", r.out);
    for (const char* line :
         {"# TYPE tqzep_read_success gauge", "tqzep_read_success 1", "tqzep_read_error_code 0",
          "# HELP tqzep_stack_up Whether a stack holds the status area now (1) or not or cannot "
          "be told (0); released by the system when the stack's process ends.",
          "# TYPE tqzep_stack_up gauge", "tqzep_stack_up 0",
          // The presence as a state set: the file says 3 (running), no stack holds it.
          "# TYPE tqzep_stack_state gauge", "tqzep_stack_state{tqzep_stack_state=\"running\"} 0",
          "tqzep_stack_state{tqzep_stack_state=\"stopped\"} 0",
          "tqzep_stack_state{tqzep_stack_state=\"gone\"} 1",
          "tqzep_stack_state{tqzep_stack_state=\"no_area\"} 0",
          "tqzep_stack_state{tqzep_stack_state=\"not_running\"} 0",
          "tqzep_stack_state{tqzep_stack_state=\"unknown\"} 0",
          "tqzep_build_info{version=\"1.0.0\",dll_version=\"1.0.0.0\"} 1",
          "tqzep_read_failed_records 0", "# TYPE tqzep_function_state gauge",
          "tqzep_function_state 3", "tqzep_stop_reason 3221225477",
          "tqzep_record_value{record=\"65\"} -1073741819", "# TYPE tqzep_record_value gauge",
          "tqzep_record_value{record=\"0\"} 1", "tqzep_record_value{record=\"1\"} 256",
          "tqzep_record_value{record=\"10\"} -1", "tqzep_record_value{record=\"127\"} 0"})
        EXPECT_TRUE(hasLine(r.out, line)) << line;
    EXPECT_EQ(samplesOf(r.out, "tqzep_record_value").size(), 127u) << "all but the block";
    // The 128-byte block as the CRC-32 of its bytes.
    EXPECT_EQ(samplesOf(r.out, "tqzep_record_crc32"),
              (std::vector<std::string>{"tqzep_record_crc32{record=\"69\"} 1188610714"}));
}

TEST_F(TqzepctlMetrics, AFailedReadIsData) {
    ToolRun missing = run(L"metrics");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "status area not found: " + narrow(sandbox.backingFile()) +
                               " (is the stack running?); error 0x00000003 (path not found) at "
                               "step 1\n");
    keepSample("missing-area", missing.out);
    EXPECT_TRUE(hasLine(missing.out, "tqzep_read_success 0"));
    EXPECT_TRUE(hasLine(missing.out, "tqzep_read_error_code 3"));
    EXPECT_TRUE(hasLine(missing.out, "tqzep_stack_up 0")) << "no area, no stack";
    EXPECT_TRUE(hasLine(missing.out, "tqzep_stack_state{tqzep_stack_state=\"no_area\"} 1"));
    EXPECT_TRUE(samplesOf(missing.out, "tqzep_function_state").empty());
    EXPECT_TRUE(samplesOf(missing.out, "tqzep_record_value").empty());
    // The collector's file says the same, rather than keeping the last good read.
    const std::wstring target = sandbox.root() + L"\\tqzep.prom";
    writeFileText(target, "tqzep_read_success 1\n");
    ToolRun toFile = run(L"metrics --output \"" + target + L"\"");
    EXPECT_EQ(toFile.exitCode, 1);
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(fileText(target), missing.out);

    // Records failing with two codes: the code of the first one read counts.
    std::vector<uint8_t> area = defaultArea();
    // Record 1 framed as a 4-byte record where 8 bytes are expected: 0x20000108.
    area[recordOffset(1) + 3] = 1;
    const uint8_t tailAfterFour[] = {0x00, 0x00, 0x11, 0x74};
    std::copy(std::begin(tailAfterFour), std::end(tailAfterFour),
              area.begin() + recordOffset(1) + 8);
    area[recordOffset(5)] = 0; // header identifier: 0x2000000E
    area[recordOffset(64)] = 0;
    writeArea(area);
    ToolRun corrupted = run(L"metrics");
    EXPECT_EQ(corrupted.exitCode, 1);
    keepSample("corrupted-records", corrupted.out);
    for (const char* line : {"tqzep_read_success 0", "tqzep_read_error_code 536871176",
                             "tqzep_read_failed_records 3", "tqzep_stop_reason 0"})
        EXPECT_TRUE(hasLine(corrupted.out, line)) << line;
    EXPECT_TRUE(samplesOf(corrupted.out, "tqzep_function_state").empty());
    EXPECT_TRUE(samplesOf(corrupted.out, "tqzep_record_value{record=\"5\"}").empty());
    EXPECT_EQ(samplesOf(corrupted.out, "tqzep_record_value").size(), 124u);
}

// The value of a sample line "name value", empty when there is none.
std::string sampleValue(const std::string& text, const std::string& name) {
    const std::vector<std::string> found = samplesOf(text, name);
    return found.size() == 1 && found[0].size() > name.size() + 1 ? found[0].substr(name.size() + 1)
                                                                  : std::string();
}

// A text as a HELP line has it: each backslash doubled.
std::string helpEscaped(const std::string& text) {
    std::string escaped;
    for (char c : text)
        escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return escaped;
}

// Seconds since 1970 now, as the system clock tells it.
double unixSecondsNow() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const ULONGLONG ticks = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return static_cast<double>(ticks - 116444736000000000ull) / 1e7;
}

// Without its DLL the tool still answers: the --output file of the last good
// run is replaced by one that says the stack is not known to be up, keeping
// only when a read last succeeded.
TEST_F(TqzepctlMetrics, WithoutTheDllAStaleFileIsReplaced) {
    writeArea(defaultArea());
    const std::wstring folder = sandbox.root() + L"\\alone";
    createFolders(folder);
    const std::wstring lonely = folder + L"\\tqzepctl.exe";
    ASSERT_TRUE(CopyFileW(siblingProgram(L"tqzepctl.exe").c_str(), lonely.c_str(), FALSE));
    const std::wstring target = sandbox.root() + L"\\tqzep.prom";
    writeFileText(target, "# TYPE tqzep_stack_up gauge\ntqzep_stack_up 1\n"
                          "# TYPE tqzep_read_success gauge\ntqzep_read_success 1\n"
                          "# TYPE tqzep_last_success_timestamp_seconds gauge\n"
                          "tqzep_last_success_timestamp_seconds 1714564990.120\n"
                          "# TYPE tqzep_record_value gauge\ntqzep_record_value{record=\"4\"} 42\n");
    const std::string missing =
        "TQZEPManagerLib.dll not found beside tqzepctl.exe: " + narrow(folder) +
        "\\TQZEPManagerLib.dll (tqzepctl loads it from its own folder "
        "only); error 0x0000007E (module not found)";

    ToolRun r = run(L"metrics --output \"" + target + L"\"", lonely);
    EXPECT_EQ(r.exitCode, 3) << "the DLL could not be loaded";
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, missing + "\n");
    const std::string text = fileText(target);
    keepSample("no-dll", text);
    for (const std::string& line :
         {std::string("tqzep_stack_up 0"), std::string("tqzep_read_success 0"),
          std::string("tqzep_read_error_code 126"),
          std::string("tqzep_stack_state{tqzep_stack_state=\"unknown\"} 1"),
          std::string("tqzep_stack_state{tqzep_stack_state=\"running\"} 0"),
          std::string("tqzep_last_success_timestamp_seconds 1714564990.120"),
          std::string("tqzep_build_info{version=\"1.0.0\",dll_version=\"unknown\"} 1"),
          "# HELP tqzep_read_success Whether the status area was attached and every record read "
          "(1) or not (0). This read failed: " +
              helpEscaped(missing)})
        EXPECT_TRUE(hasLine(text, line)) << line << "\n" << text;
    EXPECT_TRUE(samplesOf(text, "tqzep_record_value").empty()) << "never the last good values";
    EXPECT_TRUE(samplesOf(text, "tqzep_stack_start_time_seconds").empty());

    // On standard output no earlier run is known.
    ToolRun out = run(L"metrics", lonely);
    EXPECT_EQ(out.exitCode, 3);
    EXPECT_EQ(out.err, missing + "\n");
    std::string expected = text;
    const std::string kept = "\ntqzep_last_success_timestamp_seconds 1714564990.120\n";
    ASSERT_NE(expected.find(kept), std::string::npos);
    expected.replace(expected.find(kept), kept.size(),
                     "\ntqzep_last_success_timestamp_seconds 0\n");
    EXPECT_EQ(out.out, expected);
}

// When a read last succeeded is kept in the --output file from run to run,
// taken only from a plain file (one name, no link): a stale success is never
// read out of another file.
TEST_F(TqzepctlMetrics, TheLastSuccessIsKeptAcrossRuns) {
    const std::wstring target = oldOutputFile();
    const double before = unixSecondsNow();
    ToolRun good = run(L"metrics --output \"" + target + L"\"");
    const double after = unixSecondsNow();
    EXPECT_EQ(good.exitCode, 0) << good.err;
    const std::string success =
        sampleValue(fileText(target), "tqzep_last_success_timestamp_seconds");
    ASSERT_EQ(success.size(), 14u) << success; // "1714564990.120": seconds and milliseconds
    EXPECT_EQ(success[10], '.');
    const double seconds = std::stod(success);
    EXPECT_GE(seconds, before - 1);
    EXPECT_LE(seconds, after + 1);

    DeleteFileW(sandbox.backingFile().c_str());
    ToolRun failed = run(L"metrics --output \"" + target + L"\"");
    EXPECT_EQ(failed.exitCode, 1);
    const std::string text = fileText(target);
    EXPECT_EQ(sampleValue(text, "tqzep_last_success_timestamp_seconds"), success);
    EXPECT_EQ(sampleValue(text, "tqzep_read_success"), "0");
    EXPECT_EQ(sampleValue(text, "tqzep_stack_up"), "0");
    EXPECT_TRUE(hasLine(text, "# HELP tqzep_read_success Whether the status area was attached "
                              "and every record read (1) or not (0). This read failed: status "
                              "area not found: " +
                                  helpEscaped(narrow(sandbox.backingFile())) +
                                  " (is the stack running?); error 0x00000002 (file not found) "
                                  "at step 1"))
        << text;

    // A file with a second name is not taken at its word.
    const std::wstring linked = folderOf(target) + L"\\linked.prom";
    writeFileText(linked, "tqzep_last_success_timestamp_seconds 1700000000.000\n");
    const std::wstring second = folderOf(target) + L"\\second-name.txt";
    ASSERT_TRUE(CreateHardLinkW(second.c_str(), linked.c_str(), nullptr));
    ToolRun refused = run(L"metrics --output \"" + linked + L"\"");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(sampleValue(fileText(linked), "tqzep_last_success_timestamp_seconds"), "0");
    EXPECT_EQ(fileText(second), "tqzep_last_success_timestamp_seconds 1700000000.000\n")
        << "the other name is left as it was";
}

// An existing file keeps the rights and attributes an operator gave it; a
// new one gets its folder's.
TEST_F(TqzepctlMetrics, AReplacedFileKeepsItsRightsAndAttributes) {
    const std::wstring target = oldOutputFile();
    ASSERT_TRUE(setFileDacl(target, L"D:P(A;;FA;;;SY)(A;;FA;;;BA)"));
    ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_HIDDEN));
    const std::wstring operatorDacl = fileDaclSddl(target);

    ToolRun r = run(L"metrics --output=\"" + target + L"\"");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(fileText(target).find("\ntqzep_read_success 1\n"), std::string::npos);
    EXPECT_EQ(fileDaclSddl(target), operatorDacl);
    EXPECT_EQ(GetFileAttributesW(target.c_str()) & FILE_ATTRIBUTE_HIDDEN,
              static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));

    const std::wstring fresh = folderOf(target) + L"\\fresh.prom";
    ToolRun created = run(L"metrics --output \"" + fresh + L"\"");
    EXPECT_EQ(created.exitCode, 0) << created.err;
    EXPECT_NE(fileDaclSddl(fresh), operatorDacl) << "the check above tells the two apart";
    EXPECT_EQ(GetFileAttributesW(fresh.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(TqzepctlMetrics, OutputFileIsReplacedWhole) {
    const std::wstring target = oldOutputFile();
    const std::wstring folder = folderOf(target);

    ToolRun r = run(L"metrics --output \"" + target + L"\"");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    const std::string text = fileText(target);
    EXPECT_EQ(text.compare(0, 19, "# HELP tqzep_read_s"), 0) << text;
    EXPECT_NE(text.find("\ntqzep_read_success 1\n"), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(filesIn(folder), (std::vector<std::wstring>{L"tqzep.prom"}))
        << "no temporary file is left";
}

TEST_F(TqzepctlMetrics, AnOutputFileThatCannotBeReplacedIsLeftAsItWas) {
    const std::wstring target = oldOutputFile();
    const std::wstring folder = folderOf(target);
    {
        // A reader that holds the file without delete sharing.
        tq::UniqueFile reader(CreateFileW(target.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(reader);
        ToolRun r = run(L"metrics --output \"" + target + L"\"");
        EXPECT_EQ(r.exitCode, 4);
        EXPECT_EQ(r.err, "metrics: " + narrow(target) +
                             " not written: replacing the file failed (access denied, error 5); "
                             "it is left as it was\n");
    }
    EXPECT_EQ(fileText(target), "old\n");
    // Nothing of the tool's is left.
    EXPECT_EQ(filesIn(folder), (std::vector<std::wstring>{L"tqzep.prom"}));

    // A folder that is not there is named.
    const std::wstring none = sandbox.root() + L"\\none";
    ToolRun noFolder = run(L"metrics --output \"" + none + L"\\tqzep.prom\"");
    EXPECT_EQ(noFolder.exitCode, 4);
    EXPECT_EQ(noFolder.err, "metrics: " + narrow(none) + "\\tqzep.prom not written: the folder " +
                                narrow(none) + " does not exist; it is left as it was\n");
}

// The folder is opened once and checked: a folder that is a link already is
// refused, and once held it cannot be renamed aside to be swapped for one, so
// nothing in the link's target is made, moved, replaced or re-permissioned.
TEST_F(TqzepctlMetrics, AFolderSwappedForALinkChangesNothingThere) {
    writeArea(defaultArea());
    const std::wstring victim = sandbox.root() + L"\\victim";
    createFolders(victim);
    writeFileText(victim + L"\\tqzep.prom", "victim\n");
    const FileSnapshot before = snapshotFile(victim + L"\\tqzep.prom");
    const std::wstring folder = sandbox.root() + L"\\textfile";
    {
        PlantedLinks links;
        links.symbolic(victim, folder);
        ToolRun r = run(L"metrics --output \"" + folder + L"\\tqzep.prom\"");
        EXPECT_EQ(r.exitCode, 4);
        EXPECT_EQ(r.err.rfind("metrics: " + narrow(folder) +
                                  "\\tqzep.prom not written: the folder " + narrow(folder) +
                                  " is reached through a link (it is ",
                              0),
                  0u)
            << r.err;
        EXPECT_EQ(snapshotFile(victim + L"\\tqzep.prom"), before);
        EXPECT_EQ(filesIn(victim), (std::vector<std::wstring>{L"tqzep.prom"}));
    }

    // A run that waits for a reader: its folder cannot be moved aside meanwhile.
    createFolders(folder);
    const std::wstring target = folder + L"\\tqzep.prom";
    writeFileText(target, "old\n");
    tq::UniqueFile reader(CreateFileW(target.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(reader);
    ToolRun blocked{-1, "", ""};
    std::thread tool([&] { blocked = run(L"metrics --output \"" + target + L"\""); });
    // Its temporary file shows that it holds the folder.
    bool held = false;
    for (int i = 0; i < 300 && !held; ++i) {
        held = !filesIn(folder, L"tqz*.tmp").empty();
        if (!held)
            Sleep(10);
    }
    const BOOL moved = MoveFileW(folder.c_str(), (folder + L"-aside").c_str());
    const DWORD moveError = GetLastError();
    tool.join();
    EXPECT_TRUE(held) << "no temporary file seen";
    EXPECT_FALSE(moved) << "the held folder was moved aside";
    EXPECT_EQ(moveError, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(blocked.exitCode, 4);
    EXPECT_EQ(blocked.err, "metrics: " + narrow(target) +
                               " not written: replacing the file failed (access denied, error 5); "
                               "it is left as it was\n");
    reader.reset();
    EXPECT_EQ(fileText(target), "old\n");
    EXPECT_EQ(filesIn(folder), (std::vector<std::wstring>{L"tqzep.prom"}));
    EXPECT_EQ(snapshotFile(victim + L"\\tqzep.prom"), before);
}

} // namespace
} // namespace tqtest
