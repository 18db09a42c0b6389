#include <gtest/gtest.h>

#include <cwchar>
#include <regex>

#include "access/inst_log_level.h"
#include "access/inst_log_line.h"
#include "access/inst_logger.h"
#include "inst_log_capture.h"
#include "support/sandbox.h"
#include "util/win_handles.h"

using namespace tqtest;

namespace {

SYSTEMTIME exampleTime() {
    SYSTEMTIME t{};
    t.wYear = 2024;
    t.wMonth = 5;
    t.wDay = 6;
    t.wHour = 7;
    t.wMinute = 8;
    t.wSecond = 9;
    t.wMilliseconds = 10;
    return t;
}

long currentBias() {
    TIME_ZONE_INFORMATION zone{};
    GetTimeZoneInformation(&zone);
    return zone.Bias;
}

// The stamp's offset for the zone the process runs in, written out here with
// a format of the test's own: from the bias alone, hours signed and without a
// leading zero, minutes carrying the sign of the hours.
std::wstring expectedOffset() {
    const long east = -currentBias();
    wchar_t text[32];
    swprintf(text, 32, L"UTC=%+ld:%02ld", east / 60, east % 60);
    return text;
}

class InstLoggerTest : public SandboxTest {
  protected:
    std::wstring file(const wchar_t* name) const { return sandbox.root() + L"\\" + name; }
    MessageBoxRecorder boxes;
};

} // namespace

// ---- pure text building -------------------------------------------------

TEST(InstLogLine, UtcOffsetFromBiasAlone) {
    struct Case {
        long bias;
        int hours;
        int minutes;
        const wchar_t* text;
    };
    const Case cases[] = {
        {-540, 9, 0, L"UTC=+9:00"},    {300, -5, 0, L"UTC=-5:00"}, {-330, 5, 30, L"UTC=+5:30"},
        {210, -3, -30, L"UTC=-3:-30"}, {0, 0, 0, L"UTC=+0:00"},    {-600, 10, 0, L"UTC=+10:00"},
        {-345, 5, 45, L"UTC=+5:45"},   {60, -1, 0, L"UTC=-1:00"},  {570, -9, -30, L"UTC=-9:-30"},
    };
    for (const Case& c : cases) {
        const inst_log::UtcOffset offset = inst_log::utcOffsetOf(c.bias);
        EXPECT_EQ(offset.hours, c.hours) << "bias " << c.bias;
        EXPECT_EQ(offset.minutes, c.minutes) << "bias " << c.bias;
        EXPECT_EQ(inst_log::timeStamp(exampleTime(), c.bias),
                  std::wstring(L"2024.05.06 07:08:09.010 ") + c.text)
            << "bias " << c.bias;
    }
}

TEST(InstLogLine, EntryTextAndOwnModeLine) {
    const std::wstring entry = inst_log::entryText(L"util", 199, L"", L"HeapAlloc(64) err!");
    EXPECT_EQ(entry, L"util, L:199, , HeapAlloc(64) err!\n");
    const SYSTEMTIME t = exampleTime();
    EXPECT_EQ(inst_log::ownModeLine(&t, -540, L"[ERROR]", entry),
              L"2024.05.06 07:08:09.010 UTC=+9:00, [ERROR], util, L:199, , HeapAlloc(64) err!\n");
    // Without time-zone information the prefix is empty.
    EXPECT_EQ(inst_log::ownModeLine(nullptr, 0, L"[ERROR]", entry),
              L", util, L:199, , HeapAlloc(64) err!\n");
}

TEST(InstLogLine, OverlongPiecesAreCutKeepingTheLineEnd) {
    const std::wstring longName(3000, L'f');
    const std::wstring entry = inst_log::entryText(longName.c_str(), 1, L"", L"m");
    EXPECT_EQ(entry.size(), inst_log::kEntryLimit);
    EXPECT_EQ(entry.back(), L'\n');
    const SYSTEMTIME t = exampleTime();
    const std::wstring line = inst_log::ownModeLine(&t, 0, L"[ERROR]", entry);
    EXPECT_EQ(line.size(), inst_log::kLineLimit);
    EXPECT_EQ(line.back(), L'\n');
}

TEST(InstLogLine, LineBreaksBecomeBlanks) {
    struct Case {
        const wchar_t* in;
        const wchar_t* out;
    };
    const Case cases[] = {
        {L"a\r\nb", L"a  b"},
        {L"a\nb\n", L"a b "},
        {L"a\rb", L"a\rb"},
        {L"\r\r\n", L"\r  "},
    };
    for (const Case& c : cases) {
        std::wstring text = c.in;
        inst_log::lineBreaksToBlanks(text);
        EXPECT_EQ(text, c.out) << narrow(c.out);
    }
}

TEST(InstLogLevel, OneTableForTagsAndForwarding) {
    struct Case {
        uint32_t level;
        const wchar_t* name;
        const wchar_t* tag;
        uint16_t reportLevel;
        uint64_t code;
    };
    const Case cases[] = {
        {0, L"DEBUG", L"[DEBUG]", 3, 0x0000000000000000},
        {1, L"INFO", L"[_INFO]", 2, 0x0100000000000000},
        {2, L"WARN", L"[_WARN]", 1, 0x1000000000000000},
        {3, L"ERROR", L"[ERROR]", 0, 0x1100000000000000},
        {7, L"ERROR", L"[ERROR]", 0, 0x1100000000000000},
        {0xFFFFFFFF, L"ERROR", L"[ERROR]", 0, 0x1100000000000000},
    };
    for (const Case& c : cases) {
        const inst_log::LevelInfo& info = inst_log::levelInfo(c.level);
        EXPECT_STREQ(info.name, c.name) << c.level;
        EXPECT_STREQ(info.tag, c.tag) << c.level;
        EXPECT_EQ(info.reportLevel, c.reportLevel) << c.level;
        EXPECT_EQ(info.code, c.code) << c.level;
    }
}

// ---- own mode with a file ---------------------------------------------

TEST_F(InstLoggerTest, OwnModeWritesUtf8LinesWithCrLf) {
    const std::wstring path = file(L"own.log");
    {
        CInstLogger logger;
        ASSERT_TRUE(logger.open(path.c_str(), inst_log::kError));
        logger.writeLog(inst_log::kError, L"util", 199, L"", L"HeapAlloc(64) err!");
        logger.writeLog(7, L"util", 200, L"fn", L"h\u00e9\u65e5 %d%% %ls", 100, L"%s");
    }
    std::vector<uint8_t> bytes = readFileBytes(path);
    std::string text(bytes.begin(), bytes.end());
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3); // the runtime's byte-order mark
    const std::string stamp =
        R"(\d{4}\.\d{2}\.\d{2} \d{2}:\d{2}:\d{2}\.\d{3} )" +
        std::regex_replace(narrow(expectedOffset()), std::regex(R"([+])"), R"(\+)");
    const std::regex expected(stamp + R"(, \[ERROR\], util, L:199, , HeapAlloc\(64\) err!\r\n)" +
                              stamp + ", \\[ERROR\\], util, L:200, fn, h\xC3\xA9\xE6\x97\xA5" +
                              R"( 100% %s\r\n)");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(InstLoggerTest, ThresholdDecidesWhatIsWritten) {
    const std::wstring low = file(L"low.log");
    {
        CInstLogger logger;
        ASSERT_TRUE(logger.open(low.c_str(), inst_log::kDebug));
        logger.writeLog(inst_log::kInfo, L"util", 1, L"", L"info entry");
    } // the end banner is written as well
    std::vector<LoggedEntry> entries;
    for (const std::wstring& line : ownModeLines(low)) {
        LoggedEntry entry;
        ASSERT_TRUE(parseOwnModeLine(line, entry)) << narrow(line);
        entries.push_back(entry);
    }
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].tag, L"[_INFO]");
    EXPECT_EQ(entries[0].message,
              L"========== Start InstLogger() ==================================================");
    EXPECT_EQ(entries[1].message, L"info entry");
    EXPECT_EQ(entries[2].message, L"----------- End InstLogger()   -------------");

    // The process-wide instance keeps its threshold ERROR: neither the banner
    // nor an INFO entry reaches the file.
    const std::wstring high = file(L"high.log");
    CInstLogger* shared = CInstLogger::getInstance();
    ASSERT_EQ(shared->outputThreshold(), inst_log::kError);
    ASSERT_TRUE(shared->open(high.c_str()));
    shared->writeLog(inst_log::kInfo, L"util", 2, L"", L"info entry");
    EXPECT_TRUE(shared->close());
    EXPECT_TRUE(ownModeLines(high).empty());
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(InstLoggerTest, MessagesAreCutAndPercentSignsKept) {
    const std::wstring path = file(L"cut.log");
    CInstLogger logger;
    ASSERT_TRUE(logger.open(path.c_str(), inst_log::kError));
    const std::wstring longText(2000, L'x');
    logger.writeLog(inst_log::kError, L"util", 1, L"", L"%ls", longText.c_str());
    logger.writeLog(inst_log::kError, L"util", 2, L"", L"%ls", L"C:\\100%\\%s%d");
    ASSERT_TRUE(logger.close());
    const std::vector<std::wstring> lines = ownModeLines(path);
    ASSERT_EQ(lines.size(), 2u);
    LoggedEntry first, second;
    ASSERT_TRUE(parseOwnModeLine(lines[0], first));
    ASSERT_TRUE(parseOwnModeLine(lines[1], second));
    EXPECT_EQ(first.message, std::wstring(1024, L'x'));
    EXPECT_EQ(second.message, L"C:\\100%\\%s%d");
}

// ---- own mode without a file: the message-box seam ---------------------

TEST_F(InstLoggerTest, WithoutFileErrorsAreShownInABox) {
    CInstLogger logger;
    logger.writeLog(inst_log::kInfo, L"util", 199, L"", L"below the threshold");
    logger.writeLog(inst_log::kError, L"util", 199, L"", L"HeapAlloc(%u) err!", 64u);
    logger.writeLog(7, L"util", 200, L"", L"very severe");
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(boxes.shown()[0].caption, L"LOG");
    EXPECT_EQ(boxes.shown()[0].text, L"util, L:199, , HeapAlloc(64) err!\n");
    EXPECT_EQ(boxes.shown()[0].type, static_cast<UINT>(MB_OK));
    EXPECT_EQ(boxes.shown()[1].text, L"util, L:200, , very severe\n");
}

TEST_F(InstLoggerTest, NullArgumentsDropTheEntry) {
    CInstLogger logger;
    logger.writeLog(inst_log::kError, nullptr, 1, L"", L"x");
    logger.writeLog(inst_log::kError, L"util", 1, nullptr, L"x");
    logger.writeLog(inst_log::kError, L"util", 1, L"", nullptr);
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(InstLoggerTest, FailedOpenShowsFail) {
    const std::wstring path = file(L"no-such-folder\\x.log");
    CInstLogger logger;
    SetLastError(0);
    EXPECT_FALSE(logger.open(path.c_str(), inst_log::kDebug));
    EXPECT_EQ(logger.outputThreshold(), inst_log::kDebug); // set whatever happens next
    ASSERT_EQ(boxes.shown().size(), 2u);
    // openFilePointer's own entry, through the process-wide instance (no file there).
    EXPECT_EQ(boxes.shown()[0].caption, L"LOG");
    EXPECT_NE(boxes.shown()[0].text.find(L", _tfopen_s(" + path + L") failed! [[0x3] : "),
              std::wstring::npos)
        << narrow(boxes.shown()[0].text);
    EXPECT_EQ(boxes.shown()[1].caption, L"Fail");
    EXPECT_EQ(boxes.shown()[1].text,
              L"Log File Name Error[" + errorText(ERROR_PATH_NOT_FOUND) + L"]");
    EXPECT_EQ(boxes.shown()[1].type, static_cast<UINT>(MB_OK));
}

// ---- stream helpers and error texts ------------------------------------

TEST_F(InstLoggerTest, OpenFilePointerChecksAndReplaces) {
    const std::wstring first = file(L"first.txt");
    const std::wstring second = file(L"second.txt");
    FILE* stream = nullptr;
    EXPECT_FALSE(CInstLogger::openFilePointer(first.c_str(), &stream, L""));
    EXPECT_FALSE(CInstLogger::openFilePointer(L"", &stream, L"a+"));
    EXPECT_FALSE(CInstLogger::openFilePointer(first.c_str(), nullptr, L"a+"));
    EXPECT_EQ(stream, nullptr);
    EXPECT_TRUE(boxes.shown().empty()); // these log nothing
    EXPECT_FALSE(fileExists(first));

    ASSERT_TRUE(CInstLogger::openFilePointer(first.c_str(), &stream, L"a+"));
    // Others may read while it is open, not write.
    {
        tq::UniqueFile reader(CreateFileW(first.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
        EXPECT_TRUE(static_cast<bool>(reader));
        tq::UniqueFile writer(CreateFileW(first.c_str(), GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
        EXPECT_FALSE(static_cast<bool>(writer));
    }
    // The stream in the slot is closed before the next one is opened.
    ASSERT_TRUE(CInstLogger::openFilePointer(second.c_str(), &stream, L"a+"));
    EXPECT_TRUE(DeleteFileW(first.c_str()));
    EXPECT_TRUE(CInstLogger::closeFilePointer(&stream));
    EXPECT_EQ(stream, nullptr);
    EXPECT_TRUE(CInstLogger::closeFilePointer(&stream)); // an empty slot
    EXPECT_FALSE(CInstLogger::closeFilePointer(nullptr));
}

TEST(InstLoggerErrorText, CodeAndSystemTextOnOneLine) {
    for (DWORD code : {DWORD{ERROR_FILE_NOT_FOUND}, DWORD{ERROR_NONE_MAPPED}}) {
        const std::wstring known = CInstLogger::getErrorMessage(code);
        EXPECT_EQ(known, errorText(code));
        EXPECT_GT(known.size(), 12u) << "the system's text is there";
    }
    EXPECT_EQ(CInstLogger::getErrorMessage(ERROR_NONE_MAPPED).rfind(L"[0x534] : ", 0), 0u);
    // No system text: the result ends with the colon and a blank.
    EXPECT_EQ(CInstLogger::getErrorMessage(0x2ABCDEF1), L"[0x2abcdef1] : ");
    SetLastError(1234);
    CInstLogger::getErrorMessage(5);
    EXPECT_EQ(GetLastError(), 1234u);
}

TEST_F(InstLoggerTest, WriteLogKeepsTheLastError) {
    CInstLogger logger;
    SetLastError(4321);
    logger.writeLog(inst_log::kError, L"util", 1, L"", L"x");
    EXPECT_EQ(GetLastError(), 4321u);
}

// ---- the time stamp in a real zone ---------------------------------------

namespace {

uint64_t nowMilliseconds() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return ((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime) / 10000;
}

// The bias the process was started for, from TQ_EXPECT_BIAS; none when unset.
bool expectedBias(long& bias) {
    wchar_t buffer[32];
    const DWORD n = GetEnvironmentVariableW(L"TQ_EXPECT_BIAS", buffer, 32);
    if (n == 0 || n >= 32)
        return false;
    bias = std::wcstol(buffer, nullptr, 10);
    return true;
}

} // namespace

// Wine takes the zone from the TZ variable the process starts with (setting it
// for a child through the Windows environment does not change the child's
// zone), so ctest runs this suite again with TZ set: see CMakeLists.txt.
class InstLoggerZone : public InstLoggerTest {};

TEST_F(InstLoggerZone, StampCarriesLocalTimeAndOffsetOfTheZone) {
    const long bias = currentBias();
    long expected = 0;
    if (expectedBias(expected)) {
        ASSERT_EQ(bias, expected) << "TZ did not reach the process";
    }

    const std::wstring path = file(L"tz.log");
    CInstLogger logger;
    ASSERT_TRUE(logger.open(path.c_str(), inst_log::kError));
    const uint64_t before = nowMilliseconds();
    logger.writeLog(inst_log::kError, L"util", 199, L"", L"HeapAlloc(64) err!");
    const uint64_t after = nowMilliseconds();
    ASSERT_TRUE(logger.close());

    const std::vector<std::wstring> lines = ownModeLines(path);
    ASSERT_EQ(lines.size(), 1u);
    std::wsmatch m;
    const std::wregex pattern(LR"((\d{4})\.(\d{2})\.(\d{2}) (\d{2}):(\d{2}):(\d{2})\.(\d{3}) )"
                              LR"((UTC=\S+), \[ERROR\], util, L:199, , HeapAlloc\(64\) err!)");
    ASSERT_TRUE(std::regex_match(lines[0], m, pattern)) << narrow(lines[0]);
    EXPECT_EQ(m[8].str(), expectedOffset());
    // The zones the suite runs in, as they must read.
    const struct {
        long bias;
        const wchar_t* text;
    } zones[] = {{0, L"UTC=+0:00"}, {-540, L"UTC=+9:00"}, {-330, L"UTC=+5:30"}};
    bool known = false;
    for (const auto& zone : zones) {
        if (zone.bias == bias) {
            EXPECT_EQ(m[8].str(), zone.text);
            known = true;
        }
    }
    if (expectedBias(expected)) {
        EXPECT_TRUE(known) << "no literal text for the bias " << bias;
    }

    SYSTEMTIME local{};
    local.wYear = static_cast<WORD>(std::stoi(m[1]));
    local.wMonth = static_cast<WORD>(std::stoi(m[2]));
    local.wDay = static_cast<WORD>(std::stoi(m[3]));
    local.wHour = static_cast<WORD>(std::stoi(m[4]));
    local.wMinute = static_cast<WORD>(std::stoi(m[5]));
    local.wSecond = static_cast<WORD>(std::stoi(m[6]));
    local.wMilliseconds = static_cast<WORD>(std::stoi(m[7]));
    FILETIME stamp;
    ASSERT_TRUE(SystemTimeToFileTime(&local, &stamp));
    const int64_t stampMs = static_cast<int64_t>(
        ((static_cast<uint64_t>(stamp.dwHighDateTime) << 32) | stamp.dwLowDateTime) / 10000);
    // Local time: UTC is the stamp plus the bias.
    const int64_t utcMs = stampMs + static_cast<int64_t>(bias) * 60 * 1000;
    EXPECT_GE(utcMs, static_cast<int64_t>(before));
    EXPECT_LE(utcMs, static_cast<int64_t>(after));
}
