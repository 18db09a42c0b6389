#include "watch_console.h"

#include <algorithm>
#include <cstdio>

namespace tqzepctl {
namespace {

// Cut to `width`, with "~" where it was cut.
std::string fitted(std::string text, size_t width) {
    if (text.size() > width)
        text = text.substr(0, width > 0 ? width - 1 : 0) + "~";
    return text;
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
    const int height = std::max(4, info.srWindow.Bottom - info.srWindow.Top + 1);
    if (info.srWindow.Top != top_) {
        for (short row = 0; row < rows_drawn_; ++row)
            write_line(row, Line{}, width);
        top_ = info.srWindow.Top;
        rows_drawn_ = 0;
    }
    // The status line on top and the hint line below always show; the
    // records get the rows between.
    const int room = height - 2;
    std::vector<Line> lines;
    lines.push_back({{fitted(status_text(frame), static_cast<size_t>(width - 1)), false}});
    std::vector<Line> body = frame.attached ? (all_records ? grid_lines(frame, width, room)
                                                           : list_lines(frame, width, room))
                                            : std::vector<Line>{};
    // A window too low even for the wide records keeps its last row for the hint.
    if (body.size() > static_cast<size_t>(std::max(0, room)))
        body.resize(static_cast<size_t>(std::max(0, room)));
    lines.insert(lines.end(), body.begin(), body.end());
    lines.push_back(
        {{"refresh " + std::to_string(frame.refresh) + " at " + local_clock(frame.utc) +
              ", every " + std::to_string(frame.interval_ms) + " ms; q or Ctrl+C ends the view",
          false}});

    short row = 0;
    for (const Line& line : lines)
        write_line(row++, line, width);
    for (short blank = row; blank < rows_drawn_; ++blank)
        write_line(blank, Line{}, width);
    rows_drawn_ = row;
}

std::vector<ConsoleView::Line> ConsoleView::list_lines(const WatchFrame& frame, int width,
                                                       int room) {
    std::vector<Line> lines;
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

void ConsoleView::write_line(short row, const Line& line, int width) {
    const short y = static_cast<short>(top_ + row);
    SetConsoleCursorPosition(output_, COORD{0, y});
    const WORD normal = saved_.wAttributes;
    const WORD bright = static_cast<WORD>((normal & 0xF0) | FOREGROUND_RED | FOREGROUND_GREEN |
                                          FOREGROUND_INTENSITY);
    int used = 0;
    for (const Segment& segment : line) {
        std::string text =
            segment.text.substr(0, static_cast<size_t>(std::max(0, width - 1 - used)));
        if (text.empty())
            continue;
        SetConsoleTextAttribute(output_, segment.highlight ? bright : normal);
        DWORD written = 0;
        WriteConsoleA(output_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        used += static_cast<int>(text.size());
    }
    SetConsoleTextAttribute(output_, normal);
    // The rest of the row is cleared, never written into the last column,
    // which would wrap or scroll the window.
    DWORD written = 0;
    if (width - 1 > used)
        FillConsoleOutputCharacterA(output_, ' ', static_cast<DWORD>(width - 1 - used),
                                    COORD{static_cast<short>(used), y}, &written);
}

} // namespace tqzepctl
