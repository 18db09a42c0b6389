// The wide-character report entry: start on demand, formatting, conversion
// to narrow text.
#include <gtest/gtest.h>

#include <clocale>
#include <iterator>
#include <string>

#include "log/log_mgr_wrapper.h"
#include "log/log_report.h"
#include "log_test_support.h"

namespace {

using tqtest::messageOf;

// The wrapper member is built after the base class, so the sandbox is in place before the logger
// starts. Tests stop the logger before they read back what it wrote.
class Wrapper : public tqtest::LoggerTest {
  protected:
    std::vector<std::string> lines() const { return tqtest::allLogLines(fileFolder()); }
    // Reports one text as it stands and returns its recorded line.
    std::string recorded(const wchar_t* file, const wchar_t* function, const wchar_t* text) {
        // The text goes in as an argument, not as the format, so percent signs in it are not read
        // as conversions.
        EXPECT_TRUE(wrapper.report(file, function, 3, 0x0100000000000000ULL, kLevelInformation,
                                   L"%ls", text));
        EXPECT_EQ(log_stop(), 1);
        std::vector<std::string> all = lines();
        return all.size() == 1 ? all[0] : "<" + std::to_string(all.size()) + " lines>";
    }
    CTQLUMOLogMgrWrapper wrapper; // starts the logger of the fixture's sandbox
};

// Restores the C runtime's locale on every path.
class LocaleScope {
  public:
    // With a null name setlocale only asks. The answer is copied at once, because a later call may
    // overwrite the runtime's string.
    explicit LocaleScope(const char* name) : saved_(setlocale(LC_ALL, nullptr)) {
        active_ = setlocale(LC_ALL, name) != nullptr;
    }
    ~LocaleScope() { setlocale(LC_ALL, saved_.c_str()); }
    bool active() const { return active_; }

  private:
    std::string saved_;
    bool active_ = false;
};

TEST_F(Wrapper, StartsAStoppedLoggerBeforeItReports) {
    EXPECT_EQ(log_is_running(), 1); // the wrapper's construction
    ASSERT_EQ(log_stop(), 1);
    EXPECT_EQ(log_is_running(), 0);
    // The folder part of the file argument is dropped: C:\src\CInstLogger is recorded as
    // CInstLogger.
    EXPECT_TRUE(wrapper.report(L"C:\\src\\CInstLogger", L"CInstLogger::write", 40,
                               0x1000000000000000ULL, kLevelWarning, L"value=%d of %ls", 7, L"x"));
    EXPECT_EQ(log_is_running(), 1);
    ASSERT_EQ(log_stop(), 1);
    std::vector<std::string> all = lines();
    ASSERT_EQ(all.size(), 1u);
    // The code comes before the level in the wrapper's arguments.
    EXPECT_EQ(all[0].substr(23), ", [Warn ], FILE=CInstLogger, FUNC=CInstLogger::write, LINE=40, "
                                 "errorCode=0x1000000000000000, value=7 of x");
}

TEST_F(Wrapper, WideFormatTakesWideStringsForBothConversions) {
    // In a wide format the platform's runtime reads %s as a wide string, just like %ls.
    EXPECT_TRUE(wrapper.report(L"f", L"g", 3, 0, kLevelInformation, L"%s|%ls|%d|%c", L"one", L"two",
                               3, L'4'));
    ASSERT_EQ(log_stop(), 1);
    std::vector<std::string> all = lines();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(messageOf(all[0]), "one|two|3|4");
}

// How a plain text and its names are recorded: one report per row, each
// making one line, in order.
TEST_F(Wrapper, PlainTextsAndNamesAsRecorded) {
    // Named rather than built inside the table: the row keeps only a pointer to its text, which
    // must stay valid until the reports are made.
    const std::wstring long5000(5000, L'w');
    const struct {
        const char* what;
        const wchar_t* file;
        const wchar_t* function;
        const wchar_t* text;
        std::string names; // the line's FILE and FUNC pieces
        std::string message;
    } cases[] = {
        {"percent signs stay", L"f", L"g", L"C:\\100%\\%d %s %% done", "FILE=f, FUNC=g",
         "C:\\100%\\%d %s %% done"},
        {"empty names become a single space", L"", L"", L"text", "FILE= , FUNC= ", "text"},
        {"an empty message becomes a single space", L"f", L"g", L"", "FILE=f, FUNC=g", " "},
        {"line breaks become spaces", L"f", L"g", L"a\r\nb\nc\rd", "FILE=f, FUNC=g", "a  b c d"},
        {"a long wide message is cut only by the report call", L"f", L"g", long5000.c_str(),
         "FILE=f, FUNC=g", std::string(2047, 'w')},
        {"a text without a narrow form in the C locale is recorded empty", L"f", L"g",
         L"\u3042 in C", "FILE=f, FUNC=g", ""},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(wrapper.report(c.file, c.function, 3, 0x0100000000000000ULL, kLevelInformation,
                                   L"%ls", c.text))
            << c.what;
    ASSERT_EQ(log_stop(), 1);
    std::vector<std::string> all = lines();
    ASSERT_EQ(all.size(), std::size(cases));
    // The first 23 characters (10 + 1 + 8 + 1 + 3) are the time, which differs from run to run, so
    // the comparison starts after them.
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i].substr(23), ", [Info ], " + cases[i].names +
                                         ", LINE=3, errorCode=0x0100000000000000, " +
                                         cases[i].message)
            << cases[i].what;
}

TEST_F(Wrapper, NarrowFormLongerThanTheWideTextIsRecordedEmpty) {
    LocaleScope japanese(".932");
    ASSERT_TRUE(japanese.active()) << "code page 932 is not available";
    // Code page 932 can express both characters, unlike the C locale, but needs four bytes for a
    // text two characters long. Only the message is lost; the line and its names are still
    // written.
    std::string line = recorded(L"f", L"g", L"\u3042\u3044"); // two wide characters, four bytes
    EXPECT_EQ(messageOf(line), "");
    EXPECT_NE(line.find("FILE=f, FUNC=g, "), std::string::npos);
}

TEST_F(Wrapper, FailedStartReportsNothing) {
    // A running logger would not need the start that has to fail here, so it is stopped before the
    // profile variable is removed.
    ASSERT_EQ(log_stop(), 1);
    SetEnvironmentVariableW(L"ALLUSERSPROFILE", nullptr);
    EXPECT_FALSE(wrapper.report(L"f", L"g", 1, 0, kLevelError, L"%ls", L"lost"));
    EXPECT_EQ(log_is_running(), 0);
}

TEST_F(Wrapper, OwnInstanceStopsTheLoggerWhenDestroyed) {
    {
        // The fixture's wrapper has already started the process's logger. Destroying this second
        // wrapper stops it all the same, although the first is still alive; that one's next report
        // would have to start it again.
        CTQLUMOLogMgrWrapper own;
        EXPECT_EQ(log_is_running(), 1);
    }
    EXPECT_EQ(log_is_running(), 0);
}

} // namespace
