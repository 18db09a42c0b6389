// The console view of `tqzepctl watch`: each refresh drawn over the last one.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "watch_view.h"

namespace tqzepctl {

// Draws each refresh over the last one from the top of the console window,
// the changed values highlighted: the window is cleared when the view
// starts, and each refresh is written as one block of cells over the whole
// window (one console call), so a terminal that shows the console gets a
// screen at a time and nothing of an earlier refresh is left. At any size a
// refresh shows at least the stack line and as many records as fit, with the
// count of the rest. Restores the cursor and colours, and leaves the cursor
// below the last refresh with the rest of the window blank, when it ends.
class ConsoleView {
  public:
    explicit ConsoleView(HANDLE output);
    ~ConsoleView();
    ConsoleView(const ConsoleView&) = delete;
    ConsoleView& operator=(const ConsoleView&) = delete;

    // all_records: no records were named, so all of them are laid out in as
    // many columns as the window is wide, and what does not fit is counted.
    void draw(const WatchFrame& frame, bool all_records);

  private:
    struct Segment {
        std::string text;
        bool highlight;
    };
    using Line = std::vector<Segment>;
    // The records' lines in at most `room` rows, the last of them saying how
    // many more do not fit when not all do; `shown` is how many are shown.
    struct Body {
        std::vector<Line> lines;
        size_t shown = 0;
    };

    // "N more records do not fit", over as many rows as it needs.
    static void append_count(std::vector<Line>& lines, size_t hidden, int width);
    Body body_lines(const WatchFrame& frame, bool all_records, int width, int room);
    Body grid_lines(const WatchFrame& frame, int width, int room);
    Body list_lines(const WatchFrame& frame, int width, int room);
    // Writes the lines from the window's top row over the whole window, the
    // rows below them blank, in one call.
    void write_lines(const std::vector<Line>& lines, int width, int height);

    HANDLE output_;
    CONSOLE_SCREEN_BUFFER_INFO saved_{};
    CONSOLE_CURSOR_INFO saved_cursor_{};
    short top_ = 0;      // first row of the view in the screen buffer
    int rows_drawn_ = 0; // rows the last refresh used
    int width_ = 0;      // the window's size at the last refresh
    int height_ = 0;
    size_t value_width_ = 11; // grid cells only grow, so columns stay put
};

} // namespace tqzepctl
