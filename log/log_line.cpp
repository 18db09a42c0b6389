#include "log/log_line.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "log/log_record.h"

namespace tqlog {
namespace {

constexpr std::string_view kLevelLabels[] = {"Error", "Warn ", "Info ", "Debug", "Trace"};
constexpr std::string_view kUnknownLevelLabel = "-----";

// One piece of a line, built the way a bounded format into a 2048-byte buffer
// would build it. Numbers are written by hand: the writer thread formats every
// line, and the printf family costs several times as much for the same text.
class Piece {
public:
    Piece& text(std::string_view s) {
        size_t n = std::min(s.size(), kLimit - size_);
        std::memcpy(buffer_ + size_, s.data(), n);
        size_ += n;
        return *this;
    }
    // Zero-padded to width, like "%0<width>u".
    Piece& decimal(uint32_t value, int width = 1) {
        char digits[10];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        char out[16];
        int length = 0;
        for (int i = n; i < width; ++i) out[length++] = '0';
        while (n > 0) out[length++] = digits[--n];
        return text(std::string_view(out, length));
    }
    Piece& signedDecimal(int value) { // "%d"
        if (value >= 0) return decimal(static_cast<uint32_t>(value));
        text("-");
        return decimal(0u - static_cast<uint32_t>(value));
    }
    Piece& hex16(uint64_t value) { // "%016llx"
        static constexpr char kDigits[] = "0123456789abcdef";
        char out[16];
        for (int i = 15; i >= 0; --i, value >>= 4) out[i] = kDigits[value & 0xF];
        return text(std::string_view(out, sizeof out));
    }
    std::string_view view() const { return std::string_view(buffer_, size_); }

private:
    static constexpr size_t kLimit = kPieceBufferSize - 1;
    char buffer_[kPieceBufferSize];
    size_t size_ = 0;
};

void appendPiece(std::string& out, const Piece& piece) { out.append(piece.view()); }

} // namespace

std::string_view levelLabel(int level) noexcept {
    if (level < 0 || level >= static_cast<int>(std::size(kLevelLabels))) return kUnknownLevelLabel;
    return kLevelLabels[level];
}

void appendTimeStamp(std::string& out, const SYSTEMTIME& t) {
    Piece piece;
    piece.decimal(t.wYear, 4).text("/").decimal(t.wMonth, 2).text("/").decimal(t.wDay, 2);
    piece.text(" ").decimal(t.wHour, 2).text(":").decimal(t.wMinute, 2).text(":");
    piece.decimal(t.wSecond, 2).text(" ").decimal(t.wMilliseconds, 3).text(", ");
    appendPiece(out, piece);
}

void appendLogLine(std::string& out, const LineFields& f) {
    appendTimeStamp(out, f.time);
    Piece level;
    level.text("[").text(levelLabel(f.level)).text("], ");
    appendPiece(out, level);
    Piece origin;
    origin.text("FILE=").text(f.file).text(", FUNC=").text(f.function);
    origin.text(", LINE=").signedDecimal(f.line).text(", errorCode=0x").hex16(f.code).text(", ");
    appendPiece(out, origin);
    out.append(f.message);
    out.push_back('\n');
}

std::string formatLogLine(const TQLUMOLogRecord& r) {
    std::string line;
    appendLogLine(line, {r.time(), r.level(), r.file(), r.function(), r.line(), r.code(),
                         r.message()});
    return line;
}

std::string formatErrorLogRecord(const SYSTEMTIME& time, std::string_view file,
                                 std::string_view function, int line, std::string_view message) {
    std::string record;
    appendTimeStamp(record, time);
    Piece origin;
    origin.text("FILE=").text(file).text(", FUNC=").text(function);
    origin.text(", LINE=").signedDecimal(line).text(", ");
    appendPiece(record, origin);
    record.append(message);
    record.push_back('\n');
    return record;
}

} // namespace tqlog
