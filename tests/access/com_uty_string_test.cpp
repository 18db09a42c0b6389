#include <gtest/gtest.h>

#include <clocale>

#include "access/com_uty.h"
#include "util_fixture.h"

using namespace tqtest;

namespace {

// Runs a test in a given C-runtime locale and restores the previous one.
class ScopedLocale {
  public:
    explicit ScopedLocale(const char* name) {
        const char* current = setlocale(LC_ALL, nullptr);
        saved_ = current ? current : "C";
        ok_ = setlocale(LC_ALL, name) != nullptr;
    }
    ~ScopedLocale() { setlocale(LC_ALL, saved_.c_str()); }
    bool ok() const { return ok_; }

  private:
    std::string saved_;
    bool ok_ = false;
};

class ComUtyStringTest : public UtilTest {};

} // namespace

TEST(ComUtyJoinPath, Table) {
    struct Case {
        const wchar_t* folder;
        const wchar_t* name;
        const wchar_t* joined;
    };
    const Case cases[] = {
        {L"", L"x", L"x"},
        {L"C:\\d\\", L"x", L"C:\\d\\x"},
        {L"C:\\d", L"x", L"C:\\d\\x"},
        {L"C:\\", L"x", L"C:\\x"},
        {L"d", L"", L"d\\"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CComUty::joinPath(c.folder, c.name), c.joined) << narrow(c.joined);
}

TEST_F(ComUtyStringTest, ConversionsInTheCLocale) {
    ScopedLocale locale("C");
    ASSERT_TRUE(locale.ok());
    EXPECT_EQ(CComUty::wideCharToMultiByte(L"abc 123"), "abc 123");
    EXPECT_EQ(CComUty::multiByteToWideChar("abc 123"), L"abc 123");
    EXPECT_TRUE(problems().empty()) << describe(problems());

    // No multibyte form in this locale: an empty result and the error number.
    EXPECT_EQ(CComUty::wideCharToMultiByte(L"a\u65e5b"), "");
    EXPECT_EQ(CComUty::wideCharToMultiByte(L""), "");
    EXPECT_EQ(CComUty::multiByteToWideChar(""), L"");
    const std::vector<std::wstring> expected = {
        L"wcstombs_s() failed [42], (method, wideCharToMultiByte)",
        L"cszWide is empty.",
        L"cszMulti is empty.",
    };
    EXPECT_EQ(problems(), expected) << describe(problems());
}

TEST_F(ComUtyStringTest, TextWhoseMultibyteFormIsLongerGivesAnEmptyResult) {
    ScopedLocale locale(".932"); // two bytes per ideograph
    if (!locale.ok())
        GTEST_SKIP() << "no code page 932 locale";
    EXPECT_EQ(CComUty::multiByteToWideChar("\x93\xfa"), L"\u65e5"); // fits: 2 bytes, 1 character
    EXPECT_EQ(CComUty::wideCharToMultiByte(L"\u65e5\u672c"), "");   // needs 4 bytes, has room for 2
    EXPECT_EQ(problems(),
              std::vector<std::wstring>{L"wcstombs_s() failed [80], (method, wideCharToMultiByte)"})
        << describe(problems());
}

TEST_F(ComUtyStringTest, ConvertCase) {
    std::wstring text = L"aBc-1";
    EXPECT_TRUE(CComUty::convertCase(true, text));
    EXPECT_EQ(text, L"ABC-1");
    EXPECT_TRUE(CComUty::convertCase(false, text));
    EXPECT_EQ(text, L"abc-1");
    std::wstring empty;
    EXPECT_FALSE(CComUty::convertCase(true, empty));
    EXPECT_EQ(problems(), std::vector<std::wstring>{L"szTarget is empty"});
}
