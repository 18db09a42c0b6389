/*
 * Reads a JSON text by recursive descent, with one cursor moving forward over the string, and
 * fills a tree of Json values. parseJson starts a fresh Parser; parseValue picks a branch by the
 * first character, and arrays and objects call it again for their parts. Each step returns false
 * on failure, which ends the whole parse, and the first failure's reason and offset are what the
 * caller gets. The Json lookups then answer a missing member with a shared Null value, so that
 * checks such as expectError can go on and report every mismatch.
 */
#include "json_check.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tqtest {
namespace {

class Parser {
  public:
    explicit Parser(const std::string& text) : text_(text) {}

    // Blanks after the value are allowed, anything else is not: for "1 2" the value ends at offset
    // 1, the blank is skipped and the error names offset 2. The error string is written only on
    // failure, and the value may then be partly filled.
    bool document(Json& value, std::string& error) {
        bool ok = parseValue(value, 0);
        skipBlanks();
        if (ok && at_ != text_.size())
            ok = fail("text after the value");
        if (!ok)
            error = error_ + " at offset " + std::to_string(failedAt_);
        return ok;
    }

  private:
    bool fail(const char* what) {
        if (error_.empty()) {
            error_ = what;
            failedAt_ = at_;
        }
        return false;
    }
    void skipBlanks() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                      text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }
    // The comparison stops at the end of the text, so a cut-off "tru" is unequal rather than read
    // past the end. Letters after the word, as in "truex", are left for the caller, which expects
    // a separator or the end there.
    bool literal(const char* word) {
        const std::string w(word);
        if (text_.compare(at_, w.size(), w) != 0)
            return fail("unknown word");
        at_ += w.size();
        return true;
    }
    bool digits() {
        const size_t start = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9')
            ++at_;
        return at_ > start || fail("digit expected");
    }

    bool parseValue(Json& value, int depth) {
        // Bounds the recursion, and so the stack. The outermost value has depth 0, so 65 nested
        // arrays pass and a 66th fails.
        if (depth > 64)
            return fail("nested too deep");
        skipBlanks();
        if (at_ >= text_.size())
            return fail("value expected");
        const char c = text_[at_];
        if (c == '{')
            return parseObject(value, depth);
        if (c == '[')
            return parseArray(value, depth);
        if (c == '"') {
            value.kind = Json::String;
            return parseString(value.text);
        }
        if (c == 't' || c == 'f') {
            value.kind = Json::Bool;
            value.boolean = c == 't';
            return literal(c == 't' ? "true" : "false");
        }
        if (c == 'n') {
            value.kind = Json::Null;
            return literal("null");
        }
        // Whatever starts no other kind is tried as a number, so a stray letter or the ']' in
        // "[1,]" is reported as "digit expected".
        value.kind = Json::Number;
        return parseNumber(value.text);
    }

    // Checks the number's form but doesn't convert it: the text is kept as written, so large
    // integers lose no digits. The caller has made sure that there is a character at the cursor.
    bool parseNumber(std::string& out) {
        const size_t start = at_;
        if (text_[at_] == '-')
            ++at_;
        // A leading 0 must stand alone before the fraction or exponent: "0", "-0" and "0.5" pass,
        // "01" doesn't.
        if (at_ < text_.size() && text_[at_] == '0') {
            ++at_;
            if (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9')
                return fail("leading zero");
        } else if (!digits()) {
            return false;
        }
        if (at_ < text_.size() && text_[at_] == '.') {
            ++at_;
            if (!digits())
                return false;
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-'))
                ++at_;
            if (!digits())
                return false;
        }
        out = text_.substr(start, at_ - start);
        return true;
    }

    // Reads four hex digits, most significant first, and leaves the cursor behind them: "00e9"
    // gives 0, 0, 14 and then 14 * 16 + 9 = 0xE9. The length is checked once, before the loop, so
    // the reads in it need no check.
    bool hex4(unsigned& code) {
        if (at_ + 4 > text_.size())
            return fail("short \\u escape");
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = text_[at_++];
            unsigned d = 0;
            if (h >= '0' && h <= '9')
                d = static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f')
                d = static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                d = static_cast<unsigned>(h - 'A' + 10);
            else
                return fail("bad \\u escape");
            code = code * 16 + d;
        }
        return true;
    }

    // Expects a code point up to 0x10FFFF that is no surrogate; parseString sees to both. Example:
    // 0xE9 takes two bytes, 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
    static void appendUtf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // One UTF-8 sequence, checked for its continuation bytes.
    bool utf8Sequence(std::string& out) {
        const unsigned char lead = static_cast<unsigned char>(text_[at_]);
        // Stays -1 for bytes that cannot lead a sequence: continuation bytes, 0xC0 and 0xC1, and
        // those above 0xF4.
        int more = -1;
        if (lead >= 0xC2 && lead <= 0xDF)
            more = 1;
        else if (lead >= 0xE0 && lead <= 0xEF)
            more = 2;
        else if (lead >= 0xF0 && lead <= 0xF4)
            more = 3;
        if (more < 0)
            return fail("bad UTF-8");
        // The cursor moves only after all continuation bytes have passed, so a failure is reported
        // at the lead byte.
        for (int i = 1; i <= more; ++i) {
            if (at_ + static_cast<size_t>(i) >= text_.size() ||
                (static_cast<unsigned char>(text_[at_ + static_cast<size_t>(i)]) & 0xC0) != 0x80)
                return fail("bad UTF-8");
        }
        out.append(text_, at_, static_cast<size_t>(more) + 1);
        at_ += static_cast<size_t>(more) + 1;
        return true;
    }

    // Called with the cursor on the opening quote, for values and member names alike. Decoded text
    // is appended to out, which both callers pass in empty.
    bool parseString(std::string& out) {
        ++at_; // the opening quote
        for (;;) {
            if (at_ >= text_.size())
                return fail("unterminated string");
            const unsigned char c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c < 0x20)
                return fail("raw control character in string");
            if (c >= 0x80) {
                if (!utf8Sequence(out))
                    return false;
                continue;
            }
            ++at_;
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (at_ >= text_.size())
                return fail("unterminated escape");
            const char e = text_[at_++];
            // The two strings run in parallel: the position of the escape letter in the first
            // gives its character in the second.
            const char* simple = "\"\\/bfnrt";
            const char* meaning = "\"\\/\b\f\n\r\t";
            // strchr also finds the terminating null, so a null byte after the backslash has to be
            // kept out or it would pass as a known escape.
            const char* found = e != '\0' ? std::strchr(simple, e) : nullptr;
            if (found != nullptr && e != 'u') {
                out += meaning[found - simple];
            } else if (e == 'u') {
                unsigned code = 0;
                if (!hex4(code))
                    return false;
                if (code >= 0xD800 && code <= 0xDBFF) {
                    unsigned low = 0;
                    if (text_.compare(at_, 2, "\\u") != 0)
                        return fail("lone surrogate");
                    at_ += 2;
                    if (!hex4(low) || low < 0xDC00 || low > 0xDFFF)
                        return fail("lone surrogate");
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                } else if (code >= 0xDC00 && code <= 0xDFFF) {
                    return fail("lone surrogate");
                }
                appendUtf8(out, code);
            } else {
                return fail("unknown escape");
            }
        }
    }

    bool parseArray(Json& value, int depth) {
        value.kind = Json::Array;
        ++at_;
        skipBlanks();
        if (at_ < text_.size() && text_[at_] == ']') {
            ++at_;
            return true;
        }
        for (;;) {
            // The item is added first and parsed in place; deeper levels grow their own vectors,
            // so the reference to it stays valid.
            value.items.emplace_back();
            if (!parseValue(value.items.back(), depth + 1))
                return false;
            skipBlanks();
            if (at_ < text_.size() && text_[at_] == ',') {
                ++at_;
                continue;
            }
            if (at_ < text_.size() && text_[at_] == ']') {
                ++at_;
                return true;
            }
            return fail("',' or ']' expected");
        }
    }

    bool parseObject(Json& value, int depth) {
        value.kind = Json::Object;
        ++at_;
        skipBlanks();
        if (at_ < text_.size() && text_[at_] == '}') {
            ++at_;
            return true;
        }
        for (;;) {
            // Reached again after each comma, so "{"a":1,}" fails here: a name must follow.
            skipBlanks();
            if (at_ >= text_.size() || text_[at_] != '"')
                return fail("member name expected");
            std::string key;
            if (!parseString(key))
                return false;
            if (value.has(key))
                return fail("duplicate member name");
            skipBlanks();
            if (at_ >= text_.size() || text_[at_] != ':')
                return fail("':' expected");
            ++at_;
            value.members.emplace_back(key, Json{});
            if (!parseValue(value.members.back().second, depth + 1))
                return false;
            skipBlanks();
            if (at_ < text_.size() && text_[at_] == ',') {
                ++at_;
                continue;
            }
            if (at_ < text_.size() && text_[at_] == '}') {
                ++at_;
                return true;
            }
            return fail("',' or '}' expected");
        }
    }

    // A reference, not a copy: the text must outlive the parser.
    const std::string& text_;
    // Never passes text_.size(), which the compare calls rely on, since they throw for a start
    // beyond the end.
    size_t at_ = 0;
    std::string error_;
    size_t failedAt_ = 0;
};

} // namespace

bool Json::has(const std::string& key) const {
    for (const auto& member : members)
        if (member.first == key)
            return true;
    return false;
}

// The fallback is one static Null value, so lookups can be chained through missing members. Other
// results refer into this value and last only as long as it does.
const Json& Json::operator[](const std::string& key) const {
    static const Json none;
    for (const auto& member : members)
        if (member.first == key)
            return member.second;
    return none;
}

uint64_t Json::asUint() const {
    // EXPECT records the failure and goes on, so the empty text of a missing member must become 0
    // below: stoull would throw on it.
    EXPECT_EQ(kind, Number);
    EXPECT_FALSE(text.empty() || text.find_first_not_of("0123456789") != std::string::npos) << text;
    return text.empty() ? 0 : std::stoull(text);
}

std::vector<std::string> Json::keys() const {
    std::vector<std::string> result;
    for (const auto& member : members)
        result.push_back(member.first);
    return result;
}

bool parseJson(const std::string& text, Json& value, std::string& error) {
    // Clears what an earlier parse left, since the parser only adds items and members.
    value = Json{};
    return Parser(text).document(value, error);
}

void expectError(const Json& error, uint64_t code, const std::string& codeHex,
                 const std::string& name, uint64_t step, const std::string& message) {
    // Compared as lists, so an extra, missing or reordered member fails.
    EXPECT_EQ(error.keys(),
              (std::vector<std::string>{"code", "code_hex", "name", "step", "message"}));
    EXPECT_EQ(error["code"].asUint(), code);
    EXPECT_EQ(error["code_hex"].text, codeHex);
    EXPECT_EQ(error["name"].text, name);
    EXPECT_EQ(error["step"].asUint(), step);
    EXPECT_EQ(error["message"].text, message);
}

} // namespace tqtest
