/*
 * Finds and changes one key in INI text held in memory. The text is split into lines kept as
 * offsets, so an edit touches only the characters concerned. The parsing is written once as
 * templates, run on char for byte texts and on wchar_t for UTF-16. get and set pick the form with
 * is_utf16 and locate the key with the same find, so they agree on which line holds it.
 */
#include "api/profile_text.h"

#include <windows.h>

#include <cstring>
#include <vector>

namespace tqzep_api {
namespace {

constexpr char kUtf16Mark[] = "\xFF\xFE";

// One line of the text, without its line end.
template <typename Char> struct Line {
    // Counted from the beginning of the whole text, byte-order mark included, so it can index the
    // text directly.
    size_t start;
    size_t length;     // up to the line end (or the end of the text)
    size_t end_length; // 0, 1 ("\n") or 2 ("\r\n")
};

// Splits the text from offset from on. "a\r\nb" gives {0, 1, 2} and {3, 1, 0}; a text that ends in
// a line end gets no extra empty line after it.
template <typename Char>
std::vector<Line<Char>> lines_of(const std::basic_string<Char>& text, size_t from) {
    std::vector<Line<Char>> lines;
    size_t start = from;
    while (start < text.size()) {
        size_t newline = text.find(Char('\n'), start);
        if (newline == std::basic_string<Char>::npos) {
            lines.push_back({start, text.size() - start, 0});
            break;
        }
        // The test against start keeps the look back inside this line, also when the text begins
        // with "\n".
        const bool cr = newline > start && text[newline - 1] == Char('\r');
        lines.push_back({start, newline - start - (cr ? 1 : 0), cr ? 2u : 1u});
        start = newline + 1;
    }
    return lines;
}

template <typename Char> bool blank(Char c) {
    return c == Char(' ') || c == Char('\t');
}

template <typename Char> std::basic_string<Char> trimmed(const std::basic_string<Char>& text) {
    size_t first = 0, last = text.size();
    while (first < last && blank(text[first]))
        ++first;
    while (last > first && blank(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

// ASCII letters compared without case, as the profile functions compare names.
template <typename Char> bool same_name(const std::basic_string<Char>& a, const char* b) {
    if (a.size() != std::strlen(b))
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](unsigned c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
        if (lower(static_cast<unsigned>(a[i])) != lower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

template <typename Char> std::basic_string<Char> widened(const char* ascii) {
    std::basic_string<Char> text;
    for (; *ascii; ++ascii)
        text.push_back(static_cast<Char>(static_cast<unsigned char>(*ascii)));
    return text;
}

// Where key's line of section lies, and where the section's last line that
// is not blank does (to add a key after it).
template <typename Char> struct Place {
    bool section = false;
    // SIZE_MAX means not found. Once section is true, last_line is valid, as it starts at the
    // heading itself.
    size_t key_line = SIZE_MAX;
    size_t last_line = SIZE_MAX;
    std::basic_string<Char> key_text; // the key as spelled in the file
    std::basic_string<Char> value;
};

// Walks the lines once, noting the first matching key but going on to the section's end, because
// last_line must be known when a key has to be added.
template <typename Char>
Place<Char> find(const std::basic_string<Char>& text, const std::vector<Line<Char>>& lines,
                 const char* section, const char* key) {
    Place<Char> place;
    bool inside = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::basic_string<Char> line = trimmed(text.substr(lines[i].start, lines[i].length));
        if (!line.empty() && line[0] == Char('[')) {
            if (place.section)
                break; // only the first section of that name counts
            size_t close = line.find(Char(']'));
            // Without a closing bracket, the rest of the line is the name. For "[ LumoIP ]" close
            // is 9, so the 8 characters between the brackets are taken and trimmed to "LumoIP".
            std::basic_string<Char> name = trimmed(line.substr(
                1, close == std::basic_string<Char>::npos ? line.size() - 1 : close - 1));
            inside = same_name(name, section);
            if (inside) {
                place.section = true;
                place.last_line = i;
            }
            continue;
        }
        if (!inside)
            continue;
        if (!line.empty())
            place.last_line = i;
        size_t equals = line.find(Char('='));
        // Later lines with the same key are passed over, so the first one counts.
        if (equals == std::basic_string<Char>::npos || place.key_line != SIZE_MAX)
            continue;
        // A line such as ";Dom=5" yields the name ";Dom" and so does not match Dom.
        std::basic_string<Char> name = trimmed(line.substr(0, equals));
        if (!same_name(name, key))
            continue;
        place.key_line = i;
        place.key_text = name;
        place.value = trimmed(line.substr(equals + 1));
        const size_t n = place.value.size();
        // At least two characters are needed, so a lone quote stays as the value. The value "5" in
        // double quotes becomes 5.
        if (n >= 2 && (place.value[0] == Char('"') || place.value[0] == Char('\'')) &&
            place.value[n - 1] == place.value[0])
            place.value = place.value.substr(1, n - 2);
    }
    return place;
}

template <typename Char> std::basic_string<Char> line_end_of(const std::vector<Line<Char>>& lines) {
    for (const Line<Char>& line : lines)
        if (line.end_length != 0)
            return widened<Char>(line.end_length == 1 ? "\n" : "\r\n");
    return widened<Char>("\r\n");
}

template <typename Char>
void set_in(std::basic_string<Char>& text, size_t from, const char* section, const char* key,
            const char* value) {
    // These offsets fit the text only as it is now, so each path below makes its edit and does not
    // use them again.
    const std::vector<Line<Char>> lines = lines_of(text, from);
    const Place<Char> place = find(text, lines, section, key);
    const std::basic_string<Char> eol = line_end_of(lines);
    if (place.key_line != SIZE_MAX) {
        // The line's indent stays; the rest becomes "key=value".
        const Line<Char>& line = lines[place.key_line];
        size_t indent = 0;
        while (indent < line.length && blank(text[line.start + indent]))
            ++indent;
        // Everything after the indent goes, including text behind the old value: "  dom = 5 ; x"
        // set to 7 becomes "  dom=7". The line end lies outside length and stays.
        text.replace(line.start + indent, line.length - indent,
                     place.key_text + Char('=') + widened<Char>(value));
        return;
    }
    const std::basic_string<Char> entry = widened<Char>(key) + Char('=') + widened<Char>(value);
    if (place.section) {
        const Line<Char>& after = lines[place.last_line];
        size_t at = after.start + after.length;
        // The section's last line ends the text without a line end, so one goes before the entry:
        // "[LumoIP]\nDom=1" with Stn set to 2 becomes "[LumoIP]\nDom=1\nStn=2".
        if (after.end_length == 0) {
            text.insert(at, eol + entry);
            return;
        }
        // Goes in after that line's end, ahead of any blank lines that separate the next section.
        text.insert(at + after.end_length, entry + eol);
        return;
    }
    // The heading must start a line of its own. A text that is empty apart from its mark needs no
    // line end first.
    if (text.size() > from && text.back() != Char('\n'))
        text += eol;
    text += Char('[') + widened<Char>(section) + Char(']') + eol + entry + eol;
}

// An odd number of bytes cannot be whole UTF-16 units, so such a text is handled as bytes even
// with the mark.
bool is_utf16(const std::string& bytes) {
    return bytes.compare(0, 2, kUtf16Mark, 2) == 0 && bytes.size() % 2 == 0;
}

// Where the text begins: after a UTF-8 byte-order mark, if it has one.
size_t text_start(const std::string& bytes) {
    return bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
}

// The byte-order mark stays as the first unit, which is why callers start parsing at 1. is_utf16
// must hold first.
std::wstring as_utf16(const std::string& bytes) {
    std::wstring text(bytes.size() / 2, L'\0');
    std::memcpy(&text[0], bytes.data(), text.size() * sizeof(wchar_t));
    return text;
}

} // namespace

bool ProfileText::get(const char* section, const char* key, std::string& value) const {
    if (is_utf16(bytes_)) {
        const std::wstring text = as_utf16(bytes_);
        Place<wchar_t> place = find(text, lines_of(text, 1), section, key);
        if (place.key_line == SIZE_MAX)
            return false;
        // The first call only measures. The length is passed explicitly, so no terminator is
        // counted, and an empty value gives 0.
        int size =
            WideCharToMultiByte(CP_ACP, 0, place.value.data(), static_cast<int>(place.value.size()),
                                nullptr, 0, nullptr, nullptr);
        value.assign(static_cast<size_t>(size), '\0');
        if (size > 0)
            WideCharToMultiByte(CP_ACP, 0, place.value.data(), static_cast<int>(place.value.size()),
                                &value[0], size, nullptr, nullptr);
        return true;
    }
    Place<char> place = find(bytes_, lines_of(bytes_, text_start(bytes_)), section, key);
    if (place.key_line == SIZE_MAX)
        return false;
    value = place.value;
    return true;
}

void ProfileText::set(const char* section, const char* key, const char* value) {
    if (is_utf16(bytes_)) {
        std::wstring text = as_utf16(bytes_);
        set_in(text, 1, section, key, value);
        // The mark is still at the front of text, so the bytes keep their encoding.
        bytes_.assign(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
        return;
    }
    set_in(bytes_, text_start(bytes_), section, key, value);
}

} // namespace tqzep_api
