#include "log/log_line.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "log/log_record.h"

namespace tqlog {
namespace {

constexpr std::string_view kLevelLabels[] = {"Error", "Warn ", "Info ", "Debug", "Trace"};
constexpr std::string_view kUnknownLevelLabel = "-----";

// One piece of a line, written where it goes and cut the way a bounded
// format into a 2048-byte buffer would cut it. Numbers are written by hand:
// the writer thread formats every line, and the printf family costs several
// times as much for the same text.
class Piece {
  public:
    explicit Piece(char* out) : pos_(out), end_(out + kPieceBufferSize - 1) {}

    Piece& text(std::string_view s) {
        size_t n = std::min(s.size(), static_cast<size_t>(end_ - pos_));
        copy(pos_, s.data(), n); // NOLINT(bugprone-suspicious-stringview-data-usage): n bytes
        pos_ += n;
        return *this;
    }
    // Zero-padded to width, like "%0<width>u".
    Piece& decimal(uint32_t value, int width = 1) {
        char digits[16];
        char* first = digits + sizeof digits;
        do {
            *--first = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (digits + sizeof digits - first < width)
            *--first = '0';
        return text(std::string_view(first, static_cast<size_t>(digits + sizeof digits - first)));
    }
    Piece& signedDecimal(int value) { // "%d"
        if (value >= 0)
            return decimal(static_cast<uint32_t>(value));
        text("-");
        return decimal(0u - static_cast<uint32_t>(value));
    }
    Piece& hex16(uint64_t value) { // "%016llx"
        static constexpr char kDigits[] = "0123456789abcdef";
        char out[16];
        for (int i = 15; i >= 0; --i, value >>= 4)
            out[i] = kDigits[value & 0xF];
        return text(std::string_view(out, sizeof out));
    }
    char* end() const { return pos_; }

  private:
    // Eight bytes a step, inline: the pieces are short, and a call of the
    // runtime's memcpy per piece costs more than the copy itself.
    static void copy(char* out, const char* in, size_t n) {
        for (; n >= 8; n -= 8, in += 8, out += 8) {
            uint64_t word;
            std::memcpy(&word, in, 8);
            std::memcpy(out, &word, 8);
        }
        for (; n > 0; --n)
            *out++ = *in++;
    }

    char* pos_;
    char* const end_;
};

// The time, level and origin pieces of a line, each cut on its own.
constexpr size_t kTimePieceMax = 64;
constexpr size_t kLevelPieceMax = 16;
constexpr size_t kHeadBufferSize = kTimePieceMax + kLevelPieceMax + kPieceBufferSize;

// "%0<width>u" for a value that fits the width, written in place.
char* putFixed(char* out, unsigned value, int width) {
    for (int i = width - 1; i >= 0; --i, value /= 10)
        out[i] = static_cast<char>('0' + value % 10);
    return out + width;
}

char* writeTimeStamp(char* out, const SYSTEMTIME& t) {
    // The usual case, every field within its width: "YYYY/MM/DD hh:mm:ss mmm, ".
    if (t.wYear <= 9999 && t.wMonth <= 99 && t.wDay <= 99 && t.wHour <= 99 && t.wMinute <= 99 &&
        t.wSecond <= 99 && t.wMilliseconds <= 999) {
        char* p = putFixed(out, t.wYear, 4);
        *p++ = '/';
        p = putFixed(p, t.wMonth, 2);
        *p++ = '/';
        p = putFixed(p, t.wDay, 2);
        *p++ = ' ';
        p = putFixed(p, t.wHour, 2);
        *p++ = ':';
        p = putFixed(p, t.wMinute, 2);
        *p++ = ':';
        p = putFixed(p, t.wSecond, 2);
        *p++ = ' ';
        p = putFixed(p, t.wMilliseconds, 3);
        *p++ = ',';
        *p++ = ' ';
        return p;
    }
    Piece piece(out);
    piece.decimal(t.wYear, 4).text("/").decimal(t.wMonth, 2).text("/").decimal(t.wDay, 2);
    piece.text(" ").decimal(t.wHour, 2).text(":").decimal(t.wMinute, 2).text(":");
    piece.decimal(t.wSecond, 2).text(" ").decimal(t.wMilliseconds, 3).text(", ");
    return piece.end();
}

} // namespace

std::string_view levelLabel(int level) noexcept {
    if (level < 0 || level >= static_cast<int>(std::size(kLevelLabels)))
        return kUnknownLevelLabel;
    return kLevelLabels[level];
}

void appendTimeStamp(std::string& out, const SYSTEMTIME& t) {
    char piece[kPieceBufferSize];
    out.append(piece, writeTimeStamp(piece, t));
}

void appendLogLine(std::string& out, const LineFields& f) {
    char head[kHeadBufferSize];
    char* end = writeTimeStamp(head, f.time);
    end = Piece(end).text("[").text(levelLabel(f.level)).text("], ").end();
    Piece origin(end);
    origin.text("FILE=").text(f.file).text(", FUNC=").text(f.function);
    origin.text(", LINE=").signedDecimal(f.line).text(", errorCode=0x").hex16(f.code).text(", ");
    out.append(head, origin.end());
    out.append(f.message);
    out.push_back('\n');
}

std::string formatLogLine(const TQLUMOLogRecord& r) {
    std::string line;
    appendLogLine(line,
                  {r.time(), r.level(), r.file(), r.function(), r.line(), r.code(), r.message()});
    return line;
}

std::string formatErrorLogRecord(const SYSTEMTIME& time, std::string_view file,
                                 std::string_view function, int line, std::string_view message) {
    char head[kHeadBufferSize];
    Piece origin(writeTimeStamp(head, time));
    origin.text("FILE=").text(file).text(", FUNC=").text(function);
    origin.text(", LINE=").signedDecimal(line).text(", ");
    std::string record(head, origin.end());
    record.append(message);
    record.push_back('\n');
    return record;
}

} // namespace tqlog
