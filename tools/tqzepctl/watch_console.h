// The console view of `tqzepctl watch`: each refresh drawn over the last one.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "watch_view.h"

namespace tqzepctl {

// Draws each refresh over the last one from the top of the console window,
// the changed values highlighted: the window is cleared when the view
// starts, and each refresh is written as one block of cells (one console
// call), so a terminal that shows the console gets a screen at a time.
// Restores the cursor and colours, and leaves the cursor below the last
// refresh, when it ends.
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

    // The records in at most `room` rows, the last of them saying how many
    // more do not fit when not all do.
    std::vector<Line> grid_lines(const WatchFrame& frame, int width, int room);
    std::vector<Line> list_lines(const WatchFrame& frame, int width, int room);
    // Writes the lines from the window's top row, blanking the rows the last
    // refresh used below them, in one call.
    void write_lines(const std::vector<Line>& lines, int width, int height);

    HANDLE output_;
    CONSOLE_SCREEN_BUFFER_INFO saved_{};
    CONSOLE_CURSOR_INFO saved_cursor_{};
    short top_ = 0;           // first row of the view in the screen buffer
    int rows_drawn_ = 0;      // rows the last refresh used
    size_t value_width_ = 11; // grid cells only grow, so columns stay put
};

} // namespace tqzepctl
