// The configuration file's text, read and changed with every other byte kept.
#include <gtest/gtest.h>

#include <string>

#include "api/profile_text.h"

namespace {

using tqzep_api::ProfileText;

TEST(ProfileText, ValuesAreFoundAsTheProfileFunctionsFindThem) {
    // The UTF-16 text holds null bytes, so its length is given: 2 for the mark and 2 for each of
    // 15 characters, 32 in all. "\0003" is a null byte and then the digit 3, as an octal escape
    // takes at most three digits.
    const struct {
        const char* what;
        std::string text;
        bool found;
        const char* value;
    } cases[] = {
        {"plain", "[LumoIP]\r\nDom=12\r\n", true, "12"},
        {"names without case, blanks around", "  [ lumoip ]\n\tdOM =  12 \n", true, "12"},
        {"quotes dropped", "[LumoIP]\r\nDom=\"12\"\r\n", true, "12"},
        {"first section of the name", "[LumoIP]\r\nStn=1\r\n[LumoIP]\r\nDom=2\r\n", false, ""},
        {"first key of the name", "[LumoIP]\r\nDom=1\r\nDom=2\r\n", true, "1"},
        {"another section's key", "[Other]\r\nDom=1\r\n[LumoIP]\r\nStn=2\r\n", false, ""},
        {"no line end at the end", "[LumoIP]\r\nDom=7", true, "7"},
        {"after a UTF-8 mark", "\xEF\xBB\xBF[LumoIP]\r\nDom=5\r\n", true, "5"},
        {"UTF-16 with its mark",
         std::string("\xFF\xFE[\0L\0u\0m\0o\0I\0P\0]\0\r\0\n\0D\0o\0m\0=\0003\0", 32), true, "3"},
        {"a line without =", "[LumoIP]\r\nDom\r\n", false, ""},
    };
    for (const auto& c : cases) {
        // Looked at only where the key is found; what get leaves in it otherwise is not tested.
        std::string value = "unset";
        EXPECT_EQ(ProfileText(c.text).get("LumoIP", "Dom", value), c.found) << c.what;
        if (c.found) {
            EXPECT_EQ(value, c.value) << c.what;
        }
    }
}

// Replacing a value keeps the line's indent and the key's spelling, but drops the blanks around
// '=' and whatever followed the old value: "  dom = 1 ; old" becomes "  dom=62".
TEST(ProfileText, SettingKeepsEveryOtherByte) {
    // Added lines take the line end the text already uses, and an empty file gets \r\n. A key
    // added behind an unterminated last line leaves the text unterminated, while an appended
    // section ends its own last line.
    const struct {
        const char* what;
        std::string before;
        std::string after; // Dom set to 62
    } cases[] = {
        {"the value replaced, the rest kept",
         "; comment\r\n[Other]\r\nKeep = 1\r\n\r\n[LumoIP]\r\n  dom = 1 ; old\r\nStn=2\r\n",
         "; comment\r\n[Other]\r\nKeep = 1\r\n\r\n[LumoIP]\r\n  dom=62\r\nStn=2\r\n"},
        {"Unix line ends kept", "[LumoIP]\nStn=2\n", "[LumoIP]\nStn=2\nDom=62\n"},
        {"added after the section's last line, before blanks and the next section",
         "[LumoIP]\r\nStn=2\r\n\r\n[Next]\r\nA=1\r\n",
         "[LumoIP]\r\nStn=2\r\nDom=62\r\n\r\n[Next]\r\nA=1\r\n"},
        {"added to a last line without a line end", "[LumoIP]\r\nStn=2",
         "[LumoIP]\r\nStn=2\r\nDom=62"},
        {"a missing section appended", "[Other]\nA=1", "[Other]\nA=1\n[LumoIP]\nDom=62\n"},
        {"an empty file", "", "[LumoIP]\r\nDom=62\r\n"},
        {"after a UTF-8 mark", "\xEF\xBB\xBF[LumoIP]\r\nDom=1\r\n",
         "\xEF\xBB\xBF[LumoIP]\r\nDom=62\r\n"},
        {"UTF-16 stays UTF-16",
         std::string("\xFF\xFE[\0L\0u\0m\0o\0I\0P\0]\0\n\0D\0o\0m\0=\0001\0", 30),
         std::string("\xFF\xFE[\0L\0u\0m\0o\0I\0P\0]\0\n\0D\0o\0m\0=\0006\0002\0", 32)},
    };
    for (const auto& c : cases) {
        ProfileText text(c.before);
        text.set("LumoIP", "Dom", "62");
        // The whole text is compared, byte order mark and line ends included, so a change anywhere
        // else shows.
        EXPECT_EQ(text.bytes(), c.after) << c.what;
    }
}

} // namespace
