// Log files: naming, which file is continued, rotation, the byte count, and
// the logger's own error log.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <thread>

#include "log/log_file.h"
#include "log/log_report.h"
#include "log_test_support.h"
#include "support/expected_names.h"
#include "support/folder_creations.h"
#include "support/foreign_owner.h"
#include "support/links.h"

namespace {

using tqtest::filesIn;

const std::wstring kBase = L"base";

class LogFile : public tqtest::SandboxTest {
  protected:
    std::wstring folder() const { return sandbox.root() + L"\\logs"; }
    std::wstring pathOf(const std::wstring& name) const { return folder() + L"\\" + name; }
    // A log file of an earlier run holds its lines: an empty one is never continued.
    void put(const std::wstring& name, const std::string& text = "earlier\r\n") {
        tqtest::writeFileText(pathOf(name), text);
    }
    std::vector<std::wstring> logNames() const { return filesIn(folder(), kBase + L"_*.log"); }
    void SetUp() override { tqtest::createFolders(folder()); }
};

// Names that rotation makes come from the clock; waiting for the next
// millisecond keeps two of them apart.
void waitForNextMillisecond() {
    SYSTEMTIME start, now;
    GetLocalTime(&start);
    do
        GetLocalTime(&now);
    while (now.wMilliseconds == start.wMilliseconds && now.wSecond == start.wSecond);
}

bool isTimeStampName(const std::wstring& name, const std::wstring& base) {
    if (name.size() != base.size() + 1 + 17 + 4)
        return false;
    if (name.compare(0, base.size() + 1, base + L"_") != 0)
        return false;
    for (size_t i = base.size() + 1; i < base.size() + 18; ++i)
        if (name[i] < L'0' || name[i] > L'9')
            return false;
    return name.compare(name.size() - 4, 4, L".log") == 0;
}

std::string failureText(const std::wstring& folder, const std::wstring& base) {
    try {
        TQLUMOLogFile file(folder, base);
    } catch (const std::invalid_argument& e) {
        return std::string("invalid_argument: ") + e.what();
    } catch (const std::runtime_error& e) {
        return std::string("runtime_error: ") + e.what();
    }
    return "constructed";
}

TEST_F(LogFile, NewFileIsNamedAfterTheLocalTime) {
    SYSTEMTIME before;
    GetLocalTime(&before);
    TQLUMOLogFile file(folder(), kBase);
    std::vector<std::wstring> names = logNames();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(isTimeStampName(names[0], kBase)) << tqtest::narrow(names[0]);
    wchar_t day[16];
    swprintf(day, 16, L"%04d%02d%02d", before.wYear, before.wMonth, before.wDay);
    EXPECT_EQ(names[0].substr(5, 8), day); // not just after midnight, in practice
    EXPECT_EQ(file.currentPath(), pathOf(names[0]));
    EXPECT_EQ(file.getFileSize(), 0);
}

TEST_F(LogFile, ConstructionFailures) {
    EXPECT_EQ(failureText(L"", kBase), "invalid_argument: Invalid argument.");
    EXPECT_EQ(failureText(sandbox.root() + L"\\missing", kBase),
              "invalid_argument: getSortedLogFiles() failed.");
}

// Another writer (a second process using the library) holds the newest file:
// this one begins a file of its own instead of failing, and leaves that file alone.
TEST_F(LogFile, NewestFileHeldByAnotherWriterIsLeftToIt) {
    put(L"base_20240101000000000.log", "old\r\n");
    put(L"base_20240102000000000.log", "held\r\n");
    for (DWORD holderShare : {DWORD{FILE_SHARE_READ}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE}}) {
        SCOPED_TRACE(holderShare);
        tq::UniqueFile holder(CreateFileW(pathOf(L"base_20240102000000000.log").c_str(),
                                          GENERIC_WRITE, holderShare, nullptr, OPEN_EXISTING, 0,
                                          nullptr));
        ASSERT_TRUE(holder);
        std::wstring own;
        {
            TQLUMOLogFile file(folder(), kBase);
            own = file.currentPath();
            EXPECT_TRUE(isTimeStampName(own.substr(folder().size() + 1), kBase))
                << tqtest::narrow(own);
            EXPECT_GT(own, pathOf(L"base_20240102000000000.log"));
            EXPECT_EQ(file.getFileSize(), 0);
            EXPECT_EQ(file.writeLine("mine\n"), 6);
        }
        EXPECT_EQ(tqtest::readFileBytes(own),
                  (std::vector<uint8_t>{'m', 'i', 'n', 'e', '\r', '\n'}));
        ASSERT_TRUE(DeleteFileW(own.c_str()));
    }
    EXPECT_EQ(tqtest::readFileBytes(pathOf(L"base_20240102000000000.log")),
              (std::vector<uint8_t>{'h', 'e', 'l', 'd', '\r', '\n'}));
    EXPECT_EQ(logNames().size(), 2u);
}

// Another process's rotation can delete the newest file between this
// object's listing and its opening of that file; the object then begins a
// file of its own instead of failing. A thread makes and deletes the newest
// file over and over (the older files stay, as a running writer's own file
// does) while objects are constructed: whichever moment each one meets, every
// construction succeeds.
TEST_F(LogFile, NewestFileDeletedMeanwhileIsLeftToItsDeleter) {
    const std::vector<std::wstring> kept = {pathOf(L"base_20240101000000000.log"),
                                            pathOf(L"base_20240102000000000.log")};
    for (const std::wstring& path : kept)
        tqtest::writeFileText(path, "kept\r\n");
    const std::wstring churned = pathOf(L"base_29991231235959999.log");
    std::atomic<bool> stop{false};
    std::thread deleter([&] {
        while (!stop.load()) {
            {
                tq::UniqueFile made(CreateFileW(churned.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                                nullptr, CREATE_ALWAYS, 0, nullptr));
            }
            DeleteFileW(churned.c_str());
        }
    });
    std::map<std::string, int> failures;
    for (int i = 0; i < 300; ++i) {
        std::wstring current;
        try {
            TQLUMOLogFile file(folder(), kBase);
            current = file.currentPath();
        } catch (const std::exception& e) {
            ++failures[e.what()];
        }
        // A file of its own is removed again, so the listing stays short.
        if (!current.empty() && current != churned &&
            std::find(kept.begin(), kept.end(), current) == kept.end())
            DeleteFileW(current.c_str());
    }
    stop.store(true);
    deleter.join();
    std::string seen;
    for (const auto& [text, count] : failures)
        seen += "\n  " + text + ": " + std::to_string(count);
    EXPECT_TRUE(failures.empty()) << "constructions that failed:" << seen;
}

// While an object writes a file, no other writer can open it for writing, in
// this process or another; readers still can. A second object in the same
// folder therefore begins its own file.
TEST_F(LogFile, AFileIsWrittenByOneWriterAlone) {
    put(L"base_20240101000000000.log");
    auto openable = [](const std::wstring& path, DWORD access) {
        tq::UniqueFile file(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr));
        return file ? DWORD{0} : GetLastError();
    };
    TQLUMOLogFile continued(folder(), kBase);
    ASSERT_EQ(continued.currentPath(), pathOf(L"base_20240101000000000.log"));
    EXPECT_EQ(openable(continued.currentPath(), GENERIC_WRITE), DWORD{ERROR_SHARING_VIOLATION});
    EXPECT_EQ(openable(continued.currentPath(), GENERIC_READ), DWORD{0});

    TQLUMOLogFile second(folder(), kBase);
    EXPECT_NE(second.currentPath(), continued.currentPath());
    ASSERT_EQ(second.rotateLogFile(10), 1);
    EXPECT_EQ(openable(second.currentPath(), GENERIC_WRITE), DWORD{ERROR_SHARING_VIOLATION});
    EXPECT_EQ(openable(second.currentPath(), GENERIC_READ), DWORD{0});
}

// A new file never opens one that exists already: with every name of the
// next stretch of milliseconds taken (as by another process's files), a
// rotation waits for a name past them and appends to none of them.
TEST_F(LogFile, NewFileTakesNoNameThatAnotherFileHas) {
    TQLUMOLogFile file(folder(), kBase);
    auto nameAt = [](ULONGLONG fileTime) {
        FILETIME ft{static_cast<DWORD>(fileTime), static_cast<DWORD>(fileTime >> 32)};
        SYSTEMTIME t;
        FileTimeToSystemTime(&ft, &t);
        wchar_t name[64];
        swprintf(name, 64, L"base_%04d%02d%02d%02d%02d%02d%03d.log", t.wYear, t.wMonth, t.wDay,
                 t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
        return std::wstring(name);
    };
    auto localNow = [] {
        SYSTEMTIME t;
        GetLocalTime(&t);
        FILETIME ft;
        SystemTimeToFileTime(&t, &ft);
        return (ULONGLONG{ft.dwHighDateTime} << 32 | ft.dwLowDateTime) / 10000 * 10000;
    };
    constexpr ULONGLONG kMs = 10000; // file-time units per millisecond
    // On a busy machine making the files can take longer than the lead they
    // were given; then they are made again, further ahead.
    std::vector<std::wstring> taken;
    ULONGLONG first = 0, end = 0;
    for (ULONGLONG lead = 30 * kMs;; lead *= 4) {
        for (const std::wstring& name : taken)
            DeleteFileW(pathOf(name).c_str());
        taken.clear();
        first = localNow() + lead;
        end = first + 120 * kMs;
        for (ULONGLONG t = first; t < end; t += kMs) {
            taken.push_back(nameAt(t));
            put(taken.back(), "taken\r\n");
        }
        if (localNow() < first)
            break;
        ASSERT_LT(lead, 2000 * kMs) << "making the names took longer than the stretch they cover";
    }
    while (localNow() < first + kMs)
        Sleep(1);
    ASSERT_LT(localNow(), end) << "the rotation must start inside the stretch of taken names";

    ASSERT_EQ(file.rotateLogFile(1000), 1);
    const std::wstring name = file.currentPath().substr(folder().size() + 1);
    EXPECT_TRUE(isTimeStampName(name, kBase)) << tqtest::narrow(name);
    EXPECT_GE(name, nameAt(end)) << "a name past every taken one";
    file.writeLine("mine\n");
    file.flushLogFile();
    for (const std::wstring& other : taken)
        EXPECT_EQ(tqtest::readFileBytes(pathOf(other)).size(), 7u) << tqtest::narrow(other);
    EXPECT_EQ(tqtest::readFileBytes(file.currentPath()).size(), 6u);
}

// Any user may add files to the log folders and may make, before a service
// or a task starts, an empty file under every name of the coming seconds
// (here 2 s, far longer than any wait for the clock): the logger still
// begins a file of its own, past them, within its bounded tries, and writes
// into none of them. Made by this account (as Wine has it) the newest planted
// name is a time still to come and empty, so it is not continued either.
TEST_F(LogFile, NamesPlantedForTheComingSecondsLeaveLoggingOnInAFileOfItsOwn) {
    const std::vector<std::wstring> planted =
        tqtest::plantComingLogNames(folder(), kBase, 2000, 2500);
    ASSERT_EQ(planted.size(), 2000u);
    ASSERT_TRUE(tqtest::waitUntilInside(planted, kBase)) << "planting took longer than its lead";
    TQLUMOLogFile file(folder(), kBase);
    const std::wstring name = file.currentPath().substr(folder().size() + 1);
    EXPECT_TRUE(isTimeStampName(name, kBase)) << tqtest::narrow(name);
    EXPECT_GT(name, planted.back()) << "a name past every planted one";
    EXPECT_EQ(file.getFileSize(), 0);
    file.writeLine("mine\n");
    file.flushLogFile();
    EXPECT_EQ(tqtest::readFileBytes(file.currentPath()).size(), 6u);
    EXPECT_EQ(tqtest::plantedChanged(folder(), planted), std::vector<std::wstring>{});
}

// Planted by another account, the names are none of the logger's: its own
// newest file is continued, rotation begins a file past the planted names,
// and counts and deletes only the logger's own files.
TEST_F(LogFile, PlantedNamesAreNeitherCountedNorDeletedByRotation) {
    put(L"base_20240101000000000.log", "an earlier run\r\n");
    const std::vector<std::wstring> planted =
        tqtest::plantComingLogNames(folder(), kBase, 400, 3000);
    ASSERT_EQ(planted.size(), 400u);
    tqtest::ForeignOwners owners;
    for (const std::wstring& name : planted)
        owners.own(pathOf(name));
    TQLUMOLogFile file(folder(), kBase);
    EXPECT_EQ(file.currentPath(), pathOf(L"base_20240101000000000.log"));
    EXPECT_EQ(file.getFileSize(), 16);
    ASSERT_TRUE(tqtest::waitUntilInside(planted, kBase)) << "planting took longer than its lead";
    ASSERT_EQ(file.rotateLogFile(2), 1);
    const std::wstring name = file.currentPath().substr(folder().size() + 1);
    EXPECT_GT(name, planted.back()) << "a name past every planted one";
    file.writeLine("mine\n");
    file.flushLogFile();
    // One generation: every file of its own but the open one goes, none planted.
    ASSERT_EQ(file.rotateLogFile(1), 1);
    EXPECT_FALSE(tqtest::fileExists(pathOf(L"base_20240101000000000.log")));
    EXPECT_EQ(tqtest::plantedChanged(folder(), planted), std::vector<std::wstring>{});
    EXPECT_EQ(logNames().size(), planted.size() + 2) << "the open file and the one before stay";
}

// A file owned by SYSTEM is the logger's only while its DACL lets no other
// account change it: one that grants everyone write (moved into the folder
// under the newest name) is neither continued nor counted nor deleted.
TEST_F(LogFile, AFileOthersMayWriteIsNoneOfTheLoggers) {
    put(L"base_20240101000000000.log", "own\r\n");
    put(L"base_20240102000000000.log", "planted\r\n");
    tqtest::ForeignOwners owners;
    owners.grant(pathOf(L"base_20240102000000000.log"), "S-1-5-18",
                 "D:(A;;FA;;;SY)(A;;FA;;;BA)(A;;FW;;;WD)");
    TQLUMOLogFile file(folder(), kBase);
    EXPECT_EQ(file.currentPath(), pathOf(L"base_20240101000000000.log"));
    std::vector<std::wstring> list;
    ASSERT_EQ(file.getSortedLogFiles(list), 1);
    EXPECT_EQ(list, std::vector<std::wstring>{pathOf(L"base_20240101000000000.log")});
    ASSERT_EQ(file.rotateLogFile(1), 1);
    EXPECT_EQ(tqtest::readFileBytes(pathOf(L"base_20240102000000000.log")).size(), 9u);
}

// Some hosts set the C runtime's default mode to binary before they load the
// library; the log files and the error log stay in text mode.
TEST_F(LogFile, TextModeWhateverTheHostsDefaultMode) {
    struct BinaryDefault {
        int saved = _fmode;
        BinaryDefault() { _fmode = _O_BINARY; }
        ~BinaryDefault() { _fmode = saved; }
    } binary;
    const std::vector<uint8_t> twoLines = {'a', '\r', '\n', 'b', 'c', '\r', '\n'};
    std::wstring path;
    {
        TQLUMOLogFile begun(folder(), kBase);
        path = begun.currentPath();
        begun.writeLine("a\n");
        EXPECT_EQ(begun.getFileSize(), 3);
    }
    {
        TQLUMOLogFile continued(folder(), kBase);
        ASSERT_EQ(continued.currentPath(), path);
        EXPECT_EQ(continued.getFileSize(), 3);
        continued.writeLine("bc\n");
        EXPECT_EQ(continued.getFileSize(), 7);
    }
    EXPECT_EQ(tqtest::readFileBytes(path), twoLines);

    tqlog::writeErrorRecord(folder(), pathOf(L"errors"), "f", "g", 1, "binary host");
    std::vector<uint8_t> record = tqtest::readFileBytes(pathOf(L"errors\\logger_error.log"));
    const std::string tail = ", FILE=f, FUNC=g, LINE=1, binary host\r\n";
    ASSERT_GT(record.size(), tail.size());
    EXPECT_EQ(std::string(record.end() - tail.size(), record.end()), tail);
}

TEST_F(LogFile, EmptyBaseIsAccepted) {
    TQLUMOLogFile file(folder(), L"");
    std::vector<std::wstring> names = filesIn(folder(), L"_*.log");
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(isTimeStampName(names[0], L"")) << tqtest::narrow(names[0]);
}

TEST_F(LogFile, DirectoriesAndHiddenFilesDoNotCount) {
    tqtest::createFolders(pathOf(L"base_20990101000000000.log"));
    put(L"base_20980101000000000.log", "hidden");
    SetFileAttributesW(pathOf(L"base_20980101000000000.log").c_str(), FILE_ATTRIBUTE_HIDDEN);
    TQLUMOLogFile file(folder(), kBase);
    EXPECT_EQ(file.getFileSize(), 0);
    EXPECT_NE(file.currentPath(), pathOf(L"base_20980101000000000.log"));
    EXPECT_NE(file.currentPath(), pathOf(L"base_20990101000000000.log"));
    SetFileAttributesW(pathOf(L"base_20980101000000000.log").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(LogFile, ContinuesTheNewestFileCountingFromItsLength) {
    put(L"base_20240101000000000.log", "old\r\n");
    put(L"base_20240102000000000.log", "newer line\r\n");
    put(L"other_20250101000000000.log", "another logger");
    {
        TQLUMOLogFile file(folder(), kBase);
        EXPECT_EQ(file.currentPath(), pathOf(L"base_20240102000000000.log"));
        EXPECT_EQ(file.getFileSize(), 12);
        EXPECT_EQ(file.writeLine("next\n"), 6);
        EXPECT_EQ(file.getFileSize(), 18);
    }
    std::vector<uint8_t> bytes = tqtest::readFileBytes(pathOf(L"base_20240102000000000.log"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "newer line\r\nnext\r\n");
    EXPECT_EQ(logNames().size(), 2u);
}

TEST_F(LogFile, NameThatIsNoTimeStampSortsAboveTheRest) {
    put(L"base_20240101000000000.log");
    put(L"base_20991231235959999.log");
    put(L"base_x.log", "xx");
    TQLUMOLogFile file(folder(), kBase);
    EXPECT_EQ(file.currentPath(), pathOf(L"base_x.log"));
    EXPECT_EQ(file.getFileSize(), 2);
    // Rotation deletes from the other end: base_x.log goes last.
    ASSERT_EQ(file.rotateLogFile(2), 1);
    std::vector<std::wstring> names = logNames();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1], L"base_x.log");
    EXPECT_TRUE(isTimeStampName(names[0], kBase));
}

TEST_F(LogFile, SortedListIsGreatestFirst) {
    for (const wchar_t* name : {L"base_20240102000000000.log", L"base_20240101000000000.log",
                                L"base_20240103000000000.log", L"base_2024.log"})
        put(name);
    TQLUMOLogFile file(folder(), kBase);
    std::vector<std::wstring> list;
    ASSERT_EQ(file.getSortedLogFiles(list), 1);
    const std::vector<std::wstring> expected = {
        pathOf(L"base_20240103000000000.log"), pathOf(L"base_20240102000000000.log"),
        pathOf(L"base_20240101000000000.log"), pathOf(L"base_2024.log")};
    EXPECT_EQ(list, expected);
}

TEST_F(LogFile, RotationWithThreeGenerationsAndFiveFiles) {
    for (int day = 1; day <= 5; ++day)
        put(L"base_2024010" + std::to_wstring(day) + L"000000000.log");
    TQLUMOLogFile file(folder(), kBase);
    file.writeLine("line\n");
    ASSERT_EQ(file.rotateLogFile(3), 1);
    std::vector<std::wstring> names = logNames();
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], L"base_20240104000000000.log");
    EXPECT_EQ(names[1], L"base_20240105000000000.log");
    EXPECT_TRUE(isTimeStampName(names[2], kBase));
    EXPECT_EQ(file.currentPath(), pathOf(names[2]));
    EXPECT_EQ(file.getFileSize(), 0);
    // The previous file was flushed and closed.
    std::vector<uint8_t> bytes = tqtest::readFileBytes(pathOf(L"base_20240105000000000.log"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "earlier\r\nline\r\n");
}

TEST_F(LogFile, RotationWithFewerFilesThanGenerationsDeletesNothing) {
    put(L"base_20240101000000000.log");
    TQLUMOLogFile file(folder(), kBase);
    ASSERT_EQ(file.rotateLogFile(10), 1);
    EXPECT_EQ(logNames().size(), 2u);
}

TEST_F(LogFile, RotationWithOneGenerationKeepsTheOpenFileUntilTheNext) {
    put(L"base_20240101000000000.log");
    put(L"base_20240102000000000.log");
    TQLUMOLogFile file(folder(), kBase);
    ASSERT_EQ(file.rotateLogFile(1), 1);
    // The current file was open without delete sharing when its turn came.
    std::vector<std::wstring> names = logNames();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], L"base_20240102000000000.log");
    std::wstring second = file.currentPath();
    waitForNextMillisecond();
    ASSERT_EQ(file.rotateLogFile(1), 1);
    names = logNames();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(pathOf(names[0]), second);
    EXPECT_EQ(pathOf(names[1]), file.currentPath());
}

TEST_F(LogFile, SizeCountMatchesTheBytesOnDisk) {
    std::wstring path;
    {
        TQLUMOLogFile file(folder(), kBase);
        std::string line(98, 'a');
        line += '\n'; // 99 characters
        EXPECT_EQ(file.writeLine(line), 100);
        EXPECT_EQ(file.writeLine("b\n"), 3);
        EXPECT_EQ(file.getFileSize(), 103);
        path = file.currentPath();
    }
    std::vector<uint8_t> bytes = tqtest::readFileBytes(path);
    ASSERT_EQ(bytes.size(), 103u);
    EXPECT_EQ(std::string(bytes.end() - 6, bytes.end()), "a\r\nb\r\n");
    EXPECT_EQ(tqtest::crlfLines(path).size(), 2u);
}

// Lines of every length, some crossing the writer's buffer boundaries (and
// some a line feed right at one), reach the file byte for byte, with CR LF.
TEST_F(LogFile, LinesAcrossBufferBoundariesKeepTheirBytes) {
    std::string expected;
    std::wstring path;
    int64_t counted = 0;
    {
        TQLUMOLogFile file(folder(), kBase);
        path = file.currentPath();
        for (int i = 0; i < 3000; ++i) {
            std::string line(static_cast<size_t>(i * 37 % 251), static_cast<char>('a' + i % 26));
            if (i % 7 == 0)
                line += "\nmid"; // a line feed inside the text is stored as CR LF too
            line += '\n';
            counted += file.writeLine(line);
            for (char c : line)
                expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
            if (i % 1000 == 999)
                file.flushLogFile();
        }
        file.writeLine(std::string(70000, 'z') + "\n"); // longer than the buffer
        expected += std::string(70000, 'z') + "\r\n";
    }
    std::vector<uint8_t> bytes = tqtest::readFileBytes(path);
    ASSERT_EQ(bytes.size(), expected.size());
    EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == expected);
    EXPECT_GT(counted, 0);
}

TEST_F(LogFile, FlushMakesLinesVisibleToOtherReaders) {
    TQLUMOLogFile file(folder(), kBase);
    file.writeLine("visible\n");
    file.flushLogFile();
    std::vector<uint8_t> bytes = tqtest::readFileBytes(file.currentPath());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "visible\r\n");
}

TEST_F(LogFile, PathAtTheLimitFailsCreationAndRotation) {
    // Deep enough that folder\base_x.log fits but a time-stamped name does not.
    std::wstring deep = folder();
    while (deep.size() < 236)
        deep += L"\\" + std::wstring(std::min<size_t>(20, 236 - deep.size()), L'd');
    tqtest::createFolders(deep);
    ASSERT_TRUE(tqtest::fileExists(deep));
    EXPECT_EQ(failureText(deep, kBase), "invalid_argument: createNewLogFileName() failed.");

    tqtest::writeFileText(deep + L"\\base_x.log", "kept");
    TQLUMOLogFile file(deep, kBase);
    std::wstring path;
    EXPECT_EQ(file.createNewLogFileName(path), 0);
    EXPECT_GE(path.size(), 260u);
    EXPECT_EQ(file.rotateLogFile(3), 0);
    EXPECT_EQ(file.currentPath(), deep + L"\\base_x.log");
    EXPECT_EQ(file.getFileSize(), 4);
}

// Of the names the folder search finds, the logger's files are the plain
// files whose own name has its pattern: a symbolic link (to a file or to
// nothing), a second name of another file, and a name that the search
// matches only in its short form ("base_x.logs" as BASE_X~xx.LOG) are none
// of them. They are not continued, not counted and not deleted, and their
// targets stay as they were.
TEST_F(LogFile, LinksSecondNamesAndShortNameMatchesAreNoneOfTheLoggersFiles) {
    const std::wstring outside = sandbox.root() + L"\\outside";
    tqtest::createFolders(outside);
    const std::wstring linked = outside + L"\\linked.log", named = outside + L"\\named.log";
    tqtest::writeFileText(linked, "reached through a link\r\n");
    tqtest::writeFileText(named, "a file with a second name\r\n");
    tqtest::PlantedLinks links;
    links.symbolic(linked, pathOf(L"base_20990101000000000.log"));
    links.symbolic(outside + L"\\nothing.log", pathOf(L"base_20980101000000000.log"));
    tqtest::makeHardLink(named, pathOf(L"base_20000101000000000.log"));
    put(L"base_x.logs", "not a log file\r\n");
    put(L"base_20240101000000000.log", "old\r\n");
    put(L"base_20240102000000000.log", "newer\r\n");
    const tqtest::FileSnapshot linkedBefore = tqtest::snapshotFile(linked);
    const tqtest::FileSnapshot namedBefore = tqtest::snapshotFile(named);
    const tqtest::FileSnapshot otherBefore = tqtest::snapshotFile(pathOf(L"base_x.logs"));

    TQLUMOLogFile file(folder(), kBase, sandbox.root());
    std::vector<std::wstring> list;
    ASSERT_EQ(file.getSortedLogFiles(list), 1);
    EXPECT_EQ(list, (std::vector<std::wstring>{pathOf(L"base_20240102000000000.log"),
                                               pathOf(L"base_20240101000000000.log")}));
    EXPECT_EQ(file.currentPath(), pathOf(L"base_20240102000000000.log"));
    EXPECT_EQ(file.getFileSize(), 7);

    // Two rotations keeping one file: each deletes every plain file it can
    // (not the open one), and nothing else.
    file.writeLine("line\n");
    ASSERT_EQ(file.rotateLogFile(1), 1);
    waitForNextMillisecond();
    ASSERT_EQ(file.rotateLogFile(1), 1);
    EXPECT_FALSE(tqtest::fileExists(pathOf(L"base_20240101000000000.log")));
    EXPECT_FALSE(tqtest::fileExists(pathOf(L"base_20240102000000000.log")));
    EXPECT_TRUE(tqtest::fileExists(pathOf(L"base_20990101000000000.log")));
    EXPECT_TRUE(tqtest::fileExists(pathOf(L"base_20000101000000000.log")));
    EXPECT_EQ(tqtest::snapshotFile(linked), linkedBefore);
    EXPECT_EQ(tqtest::snapshotFile(named), namedBefore);
    EXPECT_EQ(tqtest::snapshotFile(pathOf(L"base_x.logs")), otherBefore);
    EXPECT_FALSE(tqtest::fileExists(outside + L"\\nothing.log"));
    ASSERT_EQ(file.getSortedLogFiles(list), 1);
    ASSERT_EQ(list.size(), 2u) << "the two files the rotations began";
    EXPECT_EQ(list[0], file.currentPath());
}

// A file that another account made in the log folder (anyone may add files
// there) is none of the logger's: the newest such file is not continued,
// and no rotation counts or deletes it.
TEST_F(LogFile, FilesAnotherAccountOwnsAreNoneOfTheLoggersFiles) {
    put(L"base_20240101000000000.log", "own\r\n");
    put(L"base_20990101000000000.log", "planted\r\n");
    tqtest::ForeignOwners owners;
    owners.own(pathOf(L"base_20990101000000000.log"));
    const tqtest::FileSnapshot plantedBefore =
        tqtest::snapshotFile(pathOf(L"base_20990101000000000.log"));

    TQLUMOLogFile file(folder(), kBase, sandbox.root());
    EXPECT_EQ(file.currentPath(), pathOf(L"base_20240101000000000.log"));
    std::vector<std::wstring> list;
    ASSERT_EQ(file.getSortedLogFiles(list), 1);
    EXPECT_EQ(list, std::vector<std::wstring>{pathOf(L"base_20240101000000000.log")});
    file.writeLine("line\n");
    ASSERT_EQ(file.rotateLogFile(1), 1);
    waitForNextMillisecond();
    ASSERT_EQ(file.rotateLogFile(1), 1);
    EXPECT_EQ(tqtest::snapshotFile(pathOf(L"base_20990101000000000.log")), plantedBefore);
    EXPECT_FALSE(tqtest::fileExists(pathOf(L"base_20240101000000000.log")));
}

// With a base as short as "b", the search also finds "b_x.logs" by its short
// name (B_X~... .LOG under Wine, B_X~1.LOG on Windows). Its own name does not
// end in ".log", so it is none of the logger's files: not listed, not
// continued (though it sorts above the real one), not deleted by a rotation.
TEST_F(LogFile, AShortBasesNameFoundOnlyInItsShortFormIsNoneOfTheLoggersFiles) {
    const std::wstring base = L"b";
    put(L"b_x.logs", "not a log file\r\n");
    put(L"b_20240101000000000.log", "old\r\n");
    std::vector<std::wstring> matched = filesIn(folder(), L"b_*.log");
    std::sort(matched.begin(), matched.end());
    ASSERT_EQ(matched, (std::vector<std::wstring>{L"b_20240101000000000.log", L"b_x.logs"}))
        << "the search does not match the short name: the case below shows nothing";
    const tqtest::FileSnapshot otherBefore = tqtest::snapshotFile(pathOf(L"b_x.logs"));

    TQLUMOLogFile file(folder(), base, sandbox.root());
    std::vector<std::wstring> list;
    ASSERT_EQ(file.getSortedLogFiles(list), 1);
    EXPECT_EQ(list, (std::vector<std::wstring>{pathOf(L"b_20240101000000000.log")}));
    EXPECT_EQ(file.currentPath(), pathOf(L"b_20240101000000000.log"));
    // Two rotations keeping one file delete every file of the logger's but the open one.
    file.writeLine("line\n");
    ASSERT_EQ(file.rotateLogFile(1), 1);
    waitForNextMillisecond();
    ASSERT_EQ(file.rotateLogFile(1), 1);
    EXPECT_FALSE(tqtest::fileExists(pathOf(L"b_20240101000000000.log")));
    EXPECT_EQ(tqtest::snapshotFile(pathOf(L"b_x.logs")), otherBefore);
}

// The checks start at the root given: a link above it (a profile folder on
// another volume) is the machine's business, and files below it are used.
TEST_F(LogFile, LinkAboveTheRootIsFollowed) {
    tqtest::PlantedLinks links;
    links.symbolic(folder(), sandbox.root() + L"\\linked-root");
    const std::wstring linkedFolder = sandbox.root() + L"\\linked-root\\sub";
    tqtest::createFolders(folder() + L"\\sub");
    tqtest::writeFileText(folder() + L"\\sub\\base_20240101000000000.log", "old\r\n");
    {
        TQLUMOLogFile file(linkedFolder, kBase, sandbox.root() + L"\\linked-root");
        EXPECT_EQ(file.currentPath(), linkedFolder + L"\\base_20240101000000000.log");
        EXPECT_EQ(file.getFileSize(), 5);
        file.writeLine("more\n");
    }
    std::vector<uint8_t> bytes =
        tqtest::readFileBytes(folder() + L"\\sub\\base_20240101000000000.log");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "old\r\nmore\r\n");

    tqlog::writeErrorRecord(sandbox.root() + L"\\linked-root", linkedFolder + L"\\errors", "f", "g",
                            1, "through the root's link");
    EXPECT_EQ(tqtest::linesWith(tqtest::crlfLines(folder() + L"\\sub\\errors\\logger_error.log"),
                                "through the root's link")
                  .size(),
              1u);
}

// The error log below the folder its check starts at: a record goes only
// into a plain file with one link in plain folders, and is appended there.
TEST_F(LogFile, ErrorRecordGoesOnlyIntoAPlainFile) {
    const std::wstring outside = sandbox.root() + L"\\outside";
    const std::wstring victim = outside + L"\\victim.txt";
    const std::wstring errors = pathOf(L"errors");
    const std::wstring errorLog = errors + L"\\logger_error.log";
    const struct {
        const char* what;
        bool symbolic; // else a second name
        std::wstring link;
        std::wstring target;
    } cases[] = {
        {"the file is a symbolic link", true, errorLog, victim},
        {"the file is a second name", false, errorLog, victim},
        {"the file is a link to nothing", true, errorLog, outside + L"\\nothing.txt"},
        {"its folder is a symbolic link", true, errors, outside},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tqtest::createFolders(outside);
        tqtest::writeFileText(victim, "another file\r\n");
        tqtest::createFolders(tqtest::folderOf(c.link));
        const tqtest::FileSnapshot before = tqtest::snapshotFile(victim);
        {
            tqtest::PlantedLinks links;
            if (c.symbolic)
                links.symbolic(c.target, c.link);
            else
                tqtest::makeHardLink(c.target, c.link);
            tqlog::writeErrorRecord(folder(), errors, "f", "g", 1, "dropped");
        }
        EXPECT_EQ(tqtest::snapshotFile(victim), before);
        EXPECT_FALSE(tqtest::fileExists(outside + L"\\nothing.txt"));
        EXPECT_FALSE(tqtest::fileExists(outside + L"\\logger_error.log"));
        tqtest::deleteTree(errors);
        tqtest::deleteTree(outside);
    }
    for (const char* message : {"first", "second"})
        tqlog::writeErrorRecord(folder(), errors, "f", "g", 1, message);
    std::vector<std::string> records = tqtest::crlfLines(errorLog);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].substr(23), ", FILE=f, FUNC=g, LINE=1, first");
    EXPECT_EQ(records[1].substr(23), ", FILE=f, FUNC=g, LINE=1, second");
}

// Any user may add a file to the error log's folder: a logger_error.log that
// another account made first, or one owned by SYSTEM whose DACL lets everyone
// write it, is not taken, and nothing is written there; the logger's own is
// appended to.
TEST_F(LogFile, APlantedErrorLogIsNotWritten) {
    const std::wstring errors = pathOf(L"errors");
    const std::wstring errorLog = errors + L"\\logger_error.log";
    const struct {
        const char* what;
        const char* owner;
        const char* dacl; // "" the file's own
    } cases[] = {
        {"made by another account", tqtest::kForeignOwnerSid, ""},
        {"SYSTEM's, everyone may write it", "S-1-5-18", "D:(A;;FA;;;SY)(A;;0x6;;;WD)"},
        {"SYSTEM's, Users may change its DACL", "S-1-5-18", "D:(A;;FA;;;SY)(A;;WD;;;BU)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tqtest::createFolders(errors);
        tqtest::writeFileText(errorLog, "planted\r\n");
        const tqtest::FileSnapshot before = tqtest::snapshotFile(errorLog);
        {
            tqtest::ForeignOwners owners;
            owners.grant(errorLog, c.owner, c.dacl);
            tqlog::writeErrorRecord(folder(), errors, "f", "g", 1, "dropped");
        }
        EXPECT_EQ(tqtest::snapshotFile(errorLog), before);
        EXPECT_EQ(tqtest::filesIn(errors), std::vector<std::wstring>{L"logger_error.log"});
        tqtest::deleteTree(errors);
    }
    tqtest::createFolders(errors);
    tqtest::writeFileText(errorLog, "own\r\n");
    tqlog::writeErrorRecord(folder(), errors, "f", "g", 1, "kept");
    std::vector<std::string> records = tqtest::crlfLines(errorLog);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].substr(23), ", FILE=f, FUNC=g, LINE=1, kept");
}

// The logger's own folder when its start makes it, and the error log's
// folder when an error record makes it, get the log folders' protected
// rights, as the install step gives them (seen through the folder creation's
// seam: Wine keeps no DACL of a folder), never C:\ProgramData's inherited
// "Users: create files and folders".
TEST_F(LogFile, TheLoggersFoldersAreMadeWithTheLogFoldersRights) {
    const struct {
        const char* what;
        std::wstring folder;
        void (*make)(const std::wstring& base, const std::wstring& folder);
    } cases[] = {
        {"the error log's folder", pathOf(L"errors"),
         [](const std::wstring& base, const std::wstring& folder) {
             tqlog::writeErrorRecord(base, folder, "f", "g", 1, "first");
         }},
        {"the logger's own folder", tqtest::loggerFileFolder(sandbox),
         [](const std::wstring&, const std::wstring&) {
             ASSERT_EQ(log_start(), 1);
             log_stop();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tqtest::deleteTree(c.folder);
        tqtest::FolderCreations made;
        c.make(folder(), c.folder);
        const std::vector<tqtest::CreatedFolder> folders = made.folders();
        ASSERT_EQ(folders.size(), 1u);
        EXPECT_EQ(folders[0].path, c.folder);
        EXPECT_TRUE(folders[0].isProtected);
        EXPECT_EQ(folders[0].aces, (std::vector<std::string>{
                                       "3 0x001F01FF S-1-5-18",     // SYSTEM
                                       "3 0x001F01FF S-1-5-32-544", // Administrators
                                       "3 0x001200A9 S-1-5-32-545", // Users: read and execute
                                       "0 0x00000002 S-1-5-32-545", // Users: add files, here only
                                       "9 0x001301BF S-1-3-0",      // CREATOR OWNER: new files only
                                   }));
    }
}

// The error log is bounded: at 1 MiB (1048576 bytes) it becomes
// logger_error.1.log, replacing the earlier one, and the next record begins a
// new logger_error.log; below that it is appended to. Every record stays whole.
TEST_F(LogFile, ErrorLogPastItsSizeBecomesTheOneEarlierGeneration) {
    const std::wstring errors = pathOf(L"errors");
    const std::wstring current = errors + L"\\logger_error.log";
    const std::wstring earlier = errors + L"\\logger_error.1.log";
    const std::string record(99, 'r'); // with CR LF, 101 bytes a line
    const struct {
        const char* what;
        size_t lines; // of the full error log, each 101 bytes
        bool rotated;
    } cases[] = {
        {"one line below 1 MiB: appended", 1048575 / 101, false},
        {"at 1 MiB and more: rotated", 1048576 / 101 + 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tqtest::createFolders(errors);
        std::string full;
        for (size_t i = 0; i < c.lines; ++i)
            full += record + "\r\n";
        tqtest::writeFileText(current, full);
        tqtest::writeFileText(earlier, "the generation before\r\n");
        tqlog::writeErrorRecord(folder(), errors, "f", "g", 1, "the next record");

        const std::vector<std::string> now = tqtest::crlfLines(current);
        ASSERT_FALSE(now.empty());
        EXPECT_EQ(now.back().substr(23), ", FILE=f, FUNC=g, LINE=1, the next record");
        if (c.rotated) {
            EXPECT_EQ(now.size(), 1u) << "a new file for the record";
            const std::vector<uint8_t> moved = tqtest::readFileBytes(earlier);
            EXPECT_EQ(std::string(moved.begin(), moved.end()), full) << "the full file, whole";
        } else {
            EXPECT_EQ(now.size(), c.lines + 1);
            const std::vector<uint8_t> kept = tqtest::readFileBytes(earlier);
            EXPECT_EQ(std::string(kept.begin(), kept.end()), "the generation before\r\n");
        }
        EXPECT_EQ(tqtest::filesIn(errors),
                  (std::vector<std::wstring>{L"logger_error.1.log", L"logger_error.log"}));
        tqtest::deleteTree(errors);
    }
}

TEST(ErrorLog, AppendsARecordToTheFixedFileWithTheLastNameComponent) {
    const std::string message = "error log test " + std::to_string(GetCurrentProcessId()) + "-" +
                                std::to_string(GetTickCount64());
    TQLUMOLogFile::errorLog("C:\\build\\TQLUMOLogger", "TQLUMOLogger::write", 702, message.c_str());
    const std::wstring path = tqtest::expected::kErrorLogPath;
    std::vector<std::string> found = tqtest::linesWith(tqtest::crlfLines(path), message);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].substr(23),
              ", FILE=TQLUMOLogger, FUNC=TQLUMOLogger::write, LINE=702, " + message);
}

TEST_F(LogFile, ErrorRecordIsDroppedWhenItsFolderCannotBeMade) {
    put(L"blocker", "a file where a folder would go");
    tqlog::writeErrorRecord(folder(), pathOf(L"blocker") + L"\\sub", "f", "g", 1, "dropped");
    EXPECT_FALSE(tqtest::fileExists(pathOf(L"blocker") + L"\\sub"));
    std::vector<uint8_t> bytes = tqtest::readFileBytes(pathOf(L"blocker"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "a file where a folder would go");
}

} // namespace
