// The text of a private-profile (INI) file, read and changed as the system's
// profile functions read and change it, with every other byte kept: the
// sections, the other keys and lines, their order, their line ends and the
// file's encoding (bytes in the ANSI code page or UTF-8, or UTF-16 with its
// byte-order mark).
#pragma once

#include <string>

namespace tqzep_api {

class ProfileText {
  public:
    explicit ProfileText(std::string bytes) : bytes_(std::move(bytes)) {}

    // The value of key in the first section named section (names compared
    // without case): the text after the first "=", blanks around it dropped,
    // and one pair of matching quotes around it. False when there is none.
    // A UTF-16 file's value comes in the ANSI code page.
    bool get(const char* section, const char* key, std::string& value) const;

    // Sets key in that section to value (ASCII): its line becomes
    // "<key as spelled in the file>=<value>"; a missing key is added after
    // the section's last line that is not blank, a missing section at the end
    // of the file. New lines end as the file's first line does ("\r\n" in an
    // empty file).
    void set(const char* section, const char* key, const char* value);

    const std::string& bytes() const { return bytes_; }

  private:
    std::string bytes_;
};

} // namespace tqzep_api
