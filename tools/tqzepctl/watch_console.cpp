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

// The text over at most `rows` rows of `width`, the last one cut with "~".
std::vector<std::string> wrapped(const std::string& text, size_t width, size_t rows) {
    std::vector<std::string> parts;
    for (size_t start = 0; start < text.size() && parts.size() < rows; start += width) {
        const bool last = parts.size() + 1 == rows;
        parts.push_back(last ? fitted(text.substr(start), width) : text.substr(start, width));
    }
    if (parts.empty())
        parts.emplace_back();
    return parts;
}

std::string not_fitting_text(size_t hidden) {
    return std::to_string(hidden) + " more records do not fit";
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
    SetConsoleCursorInfo(output_, &saved_cursor_);
    SetConsoleCursorPosition(output_, COORD{0, static_cast<short>(top_ + rows_drawn_)});
}

void ConsoleView::draw(const WatchFrame& frame, bool all_records) {
    // The window is measured at every refresh, so a resized one is used at once.
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(output_, &info))
        return;
    const int width = std::max(20, info.srWindow.Right - info.srWindow.Left + 1);
    // The window's last row stays free, so the cursor can stand below the
    // view when it ends without scrolling the last refresh.
    const int height = std::max(4, info.srWindow.Bottom - info.srWindow.Top);
    if (info.srWindow.Top != top_) {
        top_ = info.srWindow.Top;
        rows_drawn_ = 0;
    }
    // Every line keeps the last column free: a character there wraps or
    // scrolls some terminals. The status line on top (over as many rows as
    // it needs) and the hint line below always show; the records get the
    // rows between.
    const size_t columns = static_cast<size_t>(width - 1);
    std::vector<Line> lines;
    for (const std::string& part :
         wrapped(status_text(frame), columns, static_cast<size_t>(height - 1)))
        lines.push_back({{part, false}});
    const int room = height - 1 - static_cast<int>(lines.size());
    std::vector<Line> body = frame.attached ? (all_records ? grid_lines(frame, width, room)
                                                           : list_lines(frame, width, room))
                                            : std::vector<Line>{};
    // A window too low even for the wide records keeps its last row for the hint.
    if (body.size() > static_cast<size_t>(std::max(0, room)))
        body.resize(static_cast<size_t>(std::max(0, room)));
    lines.insert(lines.end(), body.begin(), body.end());
    lines.push_back(
        {{fitted("refresh " + std::to_string(frame.refresh) + " at " + local_clock(frame.utc) +
                     ", every " + std::to_string(frame.interval_ms) +
                     " ms; q or Ctrl+C ends the view",
                 columns),
          false}});
    write_lines(lines, width, height);
}

std::vector<ConsoleView::Line> ConsoleView::list_lines(const WatchFrame& frame, int width,
                                                       int room) {
    // The column header, as the piped view has it.
    std::vector<Line> lines{{{"record size  value", false}}};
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
        const size_t limit = static_cast<size_t>(std::max(0, last ? room : room - 1));
        if (lines.size() + record_lines.size() > limit) {
            lines.push_back({{not_fitting_text(frame.readings.size() - i), false}});
            break;
        }
        lines.insert(lines.end(), record_lines.begin(), record_lines.end());
    }
    return lines;
}

std::vector<ConsoleView::Line> ConsoleView::grid_lines(const WatchFrame& frame, int width,
                                                       int room_for_body) {
    std::vector<Line> lines;
    std::vector<size_t> cells; // the 4-byte records; wider ones get a line each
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
        lines.push_back(
            {{prefix, false},
             {fitted(value, static_cast<size_t>(std::max(1, width - 7))), frame.changed[i]},
             {frame.changed[i] ? "*" : "", false}});
    }
    const size_t cell_width = 4 + value_width_ + 2; // "127 " value "* "
    const size_t columns = std::max<size_t>(1, static_cast<size_t>(width - 1) / cell_width);
    // Rows left under the wide records.
    const int room = std::max(0, room_for_body - static_cast<int>(lines.size()));
    const size_t rows = (cells.size() + columns - 1) / columns;
    const size_t shown_rows =
        rows <= static_cast<size_t>(room) ? rows : static_cast<size_t>(std::max(0, room - 1));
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
        }
        lines.push_back(line);
    }
    if (shown_rows < rows) {
        const size_t hidden = cells.size() - std::min(cells.size(), shown_rows * columns);
        lines.push_back({{not_fitting_text(hidden), false}});
    }
    return lines;
}

void ConsoleView::write_lines(const std::vector<Line>& lines, int width, int height) {
    const int rows = std::min(height, std::max(static_cast<int>(lines.size()), rows_drawn_));
    const WORD normal = saved_.wAttributes;
    const WORD bright = static_cast<WORD>((normal & 0xF0) | FOREGROUND_RED | FOREGROUND_GREEN |
                                          FOREGROUND_INTENSITY);
    CHAR_INFO blank{};
    blank.Char.UnicodeChar = L' ';
    blank.Attributes = normal;
    std::vector<CHAR_INFO> cells(static_cast<size_t>(width) * static_cast<size_t>(rows), blank);
    for (size_t row = 0; row < lines.size() && row < static_cast<size_t>(rows); ++row) {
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
    SMALL_RECT target{0, top_, static_cast<short>(width - 1), static_cast<short>(top_ + rows - 1)};
    tool_console::draw_cells(cells.data(),
                             COORD{static_cast<short>(width), static_cast<short>(rows)}, target);
    rows_drawn_ = static_cast<int>(std::min(lines.size(), static_cast<size_t>(rows)));
}

} // namespace tqzepctl
