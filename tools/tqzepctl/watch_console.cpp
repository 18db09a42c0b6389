#include "watch_console.h"

#include <algorithm>
#include <cstdio>

#include "clock_text.h"
#include "code_page.h"
#include "tools/common/tool_console.h"

namespace tqzepctl {
namespace {

// Cut to `width`, with "~" in the last column kept where it was cut.
std::string fitted(std::string text, size_t width) {
    if (text.size() > width)
        text = text.substr(0, width > 0 ? width - 1 : 0) + "~";
    return text;
}

// The text over as many rows of `width` as it needs, broken between words
// (a word longer than a row is broken where the row ends): nothing is cut.
std::vector<std::string> wrapped(const std::string& text, size_t width) {
    std::vector<std::string> rows;
    std::string row;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        std::string word = text.substr(start, end - start);
        start = end + 1;
        if (row.size() + (row.empty() ? 0 : 1) + word.size() <= width) {
            row += (row.empty() ? "" : " ") + word;
            continue;
        }
        if (!row.empty())
            rows.push_back(row);
        for (; word.size() > width; word = word.substr(width))
            rows.push_back(word.substr(0, width));
        row = word;
    }
    if (!row.empty() || rows.empty())
        rows.push_back(row);
    return rows;
}

std::string not_fitting_text(size_t hidden) {
    return std::to_string(hidden) + " more records do not fit";
}

// Rows the count of the records that do not fit takes, at most.
size_t not_fitting_rows(size_t records, int width) {
    return wrapped(not_fitting_text(records), static_cast<size_t>(std::max(1, width - 1))).size();
}

} // namespace

ConsoleView::ConsoleView(HANDLE output) : output_(output) {
    GetConsoleScreenBufferInfo(output_, &saved_);
    GetConsoleCursorInfo(output_, &saved_cursor_);
    CONSOLE_CURSOR_INFO hidden = saved_cursor_;
    hidden.bVisible = FALSE;
    SetConsoleCursorInfo(output_, &hidden);
    top_ = saved_.srWindow.Top;
    // The view owns the window from its top: cleared first, so the first
    // refresh is drawn where the later ones are (a terminal that shows the
    // console otherwise gets the first one at its cursor, the rest at its top).
    const DWORD width = static_cast<DWORD>(saved_.srWindow.Right - saved_.srWindow.Left) + 1;
    const DWORD height = static_cast<DWORD>(saved_.srWindow.Bottom - saved_.srWindow.Top) + 1;
    const COORD origin{0, top_};
    tool_console::blank_cells(origin, width * height, saved_.wAttributes);
    SetConsoleCursorPosition(output_, origin);
}

ConsoleView::~ConsoleView() {
    SetConsoleTextAttribute(output_, saved_.wAttributes);
    // Below the last refresh the window is left blank for what comes next.
    if (width_ > 0 && rows_drawn_ < height_)
        tool_console::blank_cells(COORD{0, static_cast<short>(top_ + rows_drawn_)},
                                  static_cast<DWORD>(width_) *
                                      static_cast<DWORD>(height_ - rows_drawn_),
                                  saved_.wAttributes);
    SetConsoleCursorInfo(output_, &saved_cursor_);
    SetConsoleCursorPosition(output_, COORD{0, static_cast<short>(top_ + rows_drawn_)});
}

void ConsoleView::draw(const WatchFrame& frame, bool all_records) {
    // The window is measured at every refresh, so a resized one is used at once.
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(output_, &info))
        return;
    const int width = std::max(1, info.srWindow.Right - info.srWindow.Left + 1);
    const int height = std::max(1, info.srWindow.Bottom - info.srWindow.Top + 1);
    if (info.srWindow.Top != top_) {
        top_ = info.srWindow.Top;
        rows_drawn_ = 0;
    }
    width_ = width;
    height_ = height;
    // Every line keeps the last column free (a character there wraps or
    // scrolls some terminals), and the window's last row stays free, so the
    // cursor can stand below the view when it ends without scrolling it.
    const size_t columns = static_cast<size_t>(std::max(1, width - 1));
    const int rows = std::max(1, height - 1);
    const StatusParts parts = status_parts(frame);
    const std::vector<std::string> whole = wrapped(parts.stack + ", " + parts.details, columns);
    const std::vector<std::string> stack = wrapped(parts.stack, columns);
    const std::vector<std::string> hint = wrapped(
        "refresh " + std::to_string(frame.refresh) + " at " + local_clock(frame.utc) + ", every " +
            std::to_string(frame.interval_ms) + " ms; q or Ctrl+C ends the view",
        columns);
    // The whole status line on top, the records, the hint line below; a
    // window too small for that gives up the hint line, then the state and
    // the stop reason, before the records: the stack line and as many records
    // as fit (at least the count of those that do not) always show.
    const struct {
        const std::vector<std::string>& status;
        bool hint;
    } layouts[] = {{whole, true}, {whole, false}, {stack, false}};
    const size_t records = frame.attached ? frame.readings.size() : 0;
    const std::vector<std::string>* status = &stack;
    bool with_hint = false;
    Body body;
    for (const auto& layout : layouts) {
        const int room = rows - static_cast<int>(layout.status.size()) -
                         (layout.hint ? static_cast<int>(hint.size()) : 0);
        if (room < 0)
            continue;
        Body tried = body_lines(frame, all_records, width, room);
        if (records == 0 || tried.shown > 0) {
            status = &layout.status;
            with_hint = layout.hint;
            body = std::move(tried);
            break;
        }
    }
    if (status == &stack && !with_hint && body.lines.empty())
        body = body_lines(frame, all_records, width,
                          std::max(1, rows - static_cast<int>(stack.size())));
    std::vector<Line> lines;
    for (const std::string& part : *status)
        lines.push_back({{part, false}});
    lines.insert(lines.end(), body.lines.begin(), body.lines.end());
    if (with_hint)
        for (const std::string& part : hint)
            lines.push_back({{part, false}});
    write_lines(lines, width, height);
}

void ConsoleView::append_count(std::vector<Line>& lines, size_t hidden, int width) {
    for (const std::string& part :
         wrapped(not_fitting_text(hidden), static_cast<size_t>(std::max(1, width - 1))))
        lines.push_back({{part, false}});
}

ConsoleView::Body ConsoleView::body_lines(const WatchFrame& frame, bool all_records, int width,
                                          int room) {
    if (!frame.attached || room <= 0)
        return {};
    return all_records ? grid_lines(frame, width, room) : list_lines(frame, width, room);
}

ConsoleView::Body ConsoleView::list_lines(const WatchFrame& frame, int width, int room) {
    Body body;
    std::vector<Line>& lines = body.lines;
    const size_t limit = static_cast<size_t>(room);
    // The column header, as the piped view has it, where it leaves room for
    // a record and the count of the others.
    const size_t count_rows = not_fitting_rows(frame.readings.size(), width);
    if (limit >= 2 + count_rows || (limit >= 2 && frame.readings.size() == 1))
        lines.push_back({{"record size  value", false}});
    const size_t value_room = static_cast<size_t>(std::max(1, width - 16));
    for (size_t i = 0; i < frame.readings.size(); ++i) {
        const RecordReading& reading = frame.readings[i];
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, "%-6u %-5llu ", reading.record,
                      static_cast<unsigned long long>(reading.size));
        // A block's dump is wrapped over as many lines as it needs.
        const std::string value = shown_value(reading);
        std::vector<Line> record_lines;
        for (size_t start = 0; start == 0 || start < value.size(); start += value_room) {
            Line line{{start == 0 ? prefix : std::string(14, ' '), false},
                      {value.substr(start, value_room), frame.changed[i]}};
            if (start + value_room >= value.size() && frame.changed[i])
                line.push_back({" *", false});
            record_lines.push_back(line);
        }
        // A record is shown whole or not at all; the last row left says how
        // many are not shown when the rest do not fit.
        const bool last = i + 1 == frame.readings.size();
        if (lines.size() + record_lines.size() + (last ? 0 : count_rows) > limit) {
            append_count(lines, frame.readings.size() - i, width);
            break;
        }
        lines.insert(lines.end(), record_lines.begin(), record_lines.end());
        ++body.shown;
    }
    return body;
}

ConsoleView::Body ConsoleView::grid_lines(const WatchFrame& frame, int width, int room) {
    Body body;
    std::vector<Line> wide;    // records that are not 4 bytes get a line each
    std::vector<size_t> cells; // the 4-byte records
    for (size_t i = 0; i < frame.readings.size(); ++i) {
        const RecordReading& reading = frame.readings[i];
        const std::string value = shown_value(reading);
        if (reading.size == 4) {
            cells.push_back(i);
            value_width_ = std::max(value_width_, std::min<size_t>(value.size(), 24));
            continue;
        }
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "%3u ", reading.record);
        wide.push_back(
            {{prefix, false},
             {fitted(value, static_cast<size_t>(std::max(1, width - 7))), frame.changed[i]},
             {frame.changed[i] ? "*" : "", false}});
    }
    const size_t cell_width = 4 + value_width_ + 2; // "127 " value "* "
    const size_t columns = std::max<size_t>(1, static_cast<size_t>(width - 1) / cell_width);
    const size_t rows = (cells.size() + columns - 1) / columns;
    const size_t limit = static_cast<size_t>(room);
    // All of them, or as many as fit above the count of the others.
    const bool all_fit = wide.size() + rows <= limit;
    const size_t count_rows = not_fitting_rows(frame.readings.size(), width);
    const size_t left = all_fit ? limit : limit - std::min(limit, count_rows);
    const size_t wide_shown = std::min(wide.size(), left);
    body.lines.assign(wide.begin(), wide.begin() + static_cast<std::ptrdiff_t>(wide_shown));
    body.shown = wide_shown;
    const size_t shown_rows = std::min(rows, left - wide_shown);
    for (size_t r = 0; r < shown_rows; ++r) {
        Line line;
        for (size_t c = 0; c < columns; ++c) {
            const size_t at = r * columns + c;
            if (at >= cells.size())
                break;
            const RecordReading& reading = frame.readings[cells[at]];
            const bool changed = frame.changed[cells[at]];
            char number[8];
            std::snprintf(number, sizeof number, "%3u ", reading.record);
            std::string value = fitted(shown_value(reading), value_width_);
            line.push_back({number, false});
            line.push_back({value, changed});
            line.push_back({std::string(changed ? "*" : " ") +
                                std::string(value_width_ - value.size() + 1, ' '),
                            false});
            ++body.shown;
        }
        body.lines.push_back(line);
    }
    if (!all_fit)
        append_count(body.lines, frame.readings.size() - body.shown, width);
    return body;
}

void ConsoleView::write_lines(const std::vector<Line>& lines, int width, int height) {
    const WORD normal = saved_.wAttributes;
    const WORD bright = static_cast<WORD>((normal & 0xF0) | FOREGROUND_RED | FOREGROUND_GREEN |
                                          FOREGROUND_INTENSITY);
    CHAR_INFO blank{};
    blank.Char.UnicodeChar = L' ';
    blank.Attributes = normal;
    // Every cell of the window, so that nothing of an earlier refresh (or of
    // a smaller window) stays.
    std::vector<CHAR_INFO> cells(static_cast<size_t>(width) * static_cast<size_t>(height), blank);
    for (size_t row = 0; row < lines.size() && row < static_cast<size_t>(height); ++row) {
        size_t column = 0;
        for (const Segment& segment : lines[row]) {
            for (wchar_t c : wide_from_code_page(segment.text)) {
                // The last column stays free (see draw).
                if (column + 1 >= static_cast<size_t>(width))
                    break;
                CHAR_INFO& cell = cells[row * static_cast<size_t>(width) + column++];
                cell.Char.UnicodeChar = c;
                cell.Attributes = segment.highlight ? bright : normal;
            }
        }
    }
    SMALL_RECT target{0, top_, static_cast<short>(width - 1),
                      static_cast<short>(top_ + height - 1)};
    tool_console::draw_cells(cells.data(),
                             COORD{static_cast<short>(width), static_cast<short>(height)}, target);
    rows_drawn_ = static_cast<int>(std::min(lines.size(), static_cast<size_t>(height - 1)));
}

} // namespace tqzepctl
