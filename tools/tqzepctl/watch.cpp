// tqzepctl watch: a live view of the status area. Attaches (and keeps trying
// while the area is not there yet), reads the records each refresh, shows
// them and ends on q, Ctrl+C or after --count refreshes, detaching.
#include <atomic>
#include <memory>

#include "commands.h"
#include "json.h"
#include "outcome.h"
#include "shm/record_layout.h"
#include "tools/common/error_names.h"
#include "tools/common/text_output.h"
#include "tools/common/tool_console.h"
#include "util/win_handles.h"
#include "watch_console.h"

namespace tqzepctl {
namespace {

// A view ended by Ctrl+C exits as a shell's interrupted command does.
constexpr int kExitInterrupted = 130;

HANDLE g_stop_event = nullptr;
std::atomic<bool> g_interrupted{false};

BOOL WINAPI on_console_control(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    g_interrupted = true;
    SetEvent(g_stop_event);
    return TRUE;
}

// Console input read key by key (no line editing, no echo) while the view
// runs; Ctrl+C still arrives as a signal. Restores the mode it found.
class KeyInput {
  public:
    KeyInput() : input_(GetStdHandle(STD_INPUT_HANDLE)) {
        if (input_ == nullptr || input_ == INVALID_HANDLE_VALUE || !GetConsoleMode(input_, &saved_))
            input_ = nullptr;
        else
            SetConsoleMode(input_, ENABLE_PROCESSED_INPUT);
    }
    ~KeyInput() {
        if (input_ != nullptr)
            SetConsoleMode(input_, saved_);
    }
    KeyInput(const KeyInput&) = delete;
    KeyInput& operator=(const KeyInput&) = delete;

    HANDLE handle() const { return input_; }

    // Takes what is waiting; true when it holds q.
    bool quit_pressed() const {
        DWORD waiting = 0;
        while (GetNumberOfConsoleInputEvents(input_, &waiting) && waiting > 0) {
            INPUT_RECORD record{};
            DWORD read = 0;
            if (!ReadConsoleInputW(input_, &record, 1, &read) || read == 0)
                return false;
            if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
                (record.Event.KeyEvent.uChar.UnicodeChar == L'q' ||
                 record.Event.KeyEvent.uChar.UnicodeChar == L'Q'))
                return true;
        }
        return false;
    }

  private:
    HANDLE input_;
    DWORD saved_ = 0;
};

// How often a wait looks whether the pipe's reader is gone (under Wine a
// pipe the shell made tells it only at a real write, so there the view ends
// at its next refresh).
constexpr DWORD kPipeProbeMs = 200;

// Waits out one interval; false when the view is to end.
bool wait_for_next(HANDLE stop, const KeyInput& keys, uint32_t interval_ms, bool pipe) {
    const ULONGLONG deadline = GetTickCount64() + interval_ms;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        const DWORD left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
        if (pipe && tool_console::output_pipe_reader_gone())
            return false;
        const DWORD slice = pipe && left > kPipeProbeMs ? kPipeProbeMs : left;
        HANDLE handles[] = {stop, keys.handle()};
        const DWORD waited = WaitForMultipleObjects(keys.handle() ? 2 : 1, handles, FALSE, slice);
        if (waited == WAIT_OBJECT_0)
            return false;
        if (waited == WAIT_OBJECT_0 + 1) {
            if (keys.quit_pressed())
                return false;
            continue;
        }
        if (slice == left)
            return true;
    }
}

// One refresh: attaches first when not attached yet, then reads everything.
WatchFrame take_frame(const Library& library, const Request& list, const Options& options,
                      bool& attached, const std::vector<std::string>& last_values) {
    WatchFrame frame;
    frame.interval_ms = options.interval_ms;
    if (!attached)
        attached = attach(library, frame.attach_failure);
    GetSystemTime(&frame.utc);
    frame.attached = attached;
    frame.presence = read_presence(library);
    if (!attached) {
        frame.stack = classify(frame.presence, StateValue{});
        return frame;
    }
    frame.function_state = read_state(library, shm_layout::kStateRecord);
    frame.stop_reason = read_state(library, shm_layout::kStopReasonRecord);
    frame.stack = classify(frame.presence, frame.function_state);
    for (size_t i = 0; i < list.records.size(); ++i) {
        const unsigned record_no = list.records[i];
        const uint64_t size = layout_size(record_no);
        frame.readings.push_back(
            read_record(library, record_no, size,
                        options.formats.empty() ? default_formats(size) : options.formats));
        frame.changed.push_back(!last_values.empty() &&
                                last_values[i] != shown_value(frame.readings.back()));
    }
    return frame;
}

// The view runs until it ends; its frames are written as they are read.
struct WatchFound {
    int status;
};

int view(const Library& library, const Request& list) {
    const Options& options = list.options;
    tq::UniqueHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!stop) {
        const DWORD error = GetLastError();
        print_error_line("watch: no event to end the view; error " + code_hex(error) + " (" +
                         error_name(error, 0) + ")");
        return kExitFailed;
    }
    g_stop_event = stop.get();
    SetConsoleCtrlHandler(on_console_control, TRUE);
    const KeyInput keys;
    std::unique_ptr<ConsoleView> console;
    if (!options.json && tool_console::output_is_console())
        console = std::make_unique<ConsoleView>(tool_console::output());
    // A pipe whose reader goes away ends the view within a short time.
    const bool pipe = tool_console::output_is_pipe();

    bool attached = false;
    bool header_printed = false;
    bool counted_out = false;
    std::vector<std::string> last_values;
    for (uint64_t refresh = 1;; ++refresh) {
        WatchFrame frame = take_frame(library, list, options, attached, last_values);
        frame.refresh = refresh;
        // A closed output (a pipe whose reader is gone) ends the view at once.
        bool output_open = true;
        if (options.json)
            output_open = print_json(frame);
        else if (console)
            console->draw(frame, list.all_records);
        else
            output_open = print_block(frame, header_printed);
        if (!output_open)
            break;
        last_values.clear();
        for (const RecordReading& reading : frame.readings)
            last_values.push_back(shown_value(reading));
        counted_out = refresh == options.count;
        if (counted_out || !wait_for_next(stop.get(), keys, options.interval_ms, pipe))
            break;
    }
    console.reset();
    SetConsoleCtrlHandler(on_console_control, FALSE);
    Failure failure;
    if (attached && !detach(library, failure)) {
        if (!json_outcome())
            print_failure(failure);
        return kExitFailed;
    }
    if (g_interrupted)
        return kExitInterrupted;
    // --count ran out before the area could ever be attached.
    return counted_out && !attached ? kExitFailed : kExitOk;
}

WatchFound call_watch(const Library& library, const Request& list) {
    return WatchFound{view(library, list)};
}

int watch_status(const WatchFound& found) {
    return found.status;
}

} // namespace

int watch_steps(const CommandRow& row, const Request& request) {
    return run_steps<WatchFound, call_watch, no_text<WatchFound>, nullptr, watch_status>(row,
                                                                                         request);
}

// A named record asked for a rendering it cannot have is refused, as read
// refuses it; all records together show such a cell as "[no dec value]".
bool check_watch(Request& list) {
    const Options& options = list.options;
    for (const char* operand : options.operands) {
        unsigned record = 0;
        if (!parse_record_number(operand, record))
            return false;
        const std::string refusal = rendering_refusal(record, layout_size(record), options.formats);
        if (!refusal.empty()) {
            usage_error(refusal);
            return false;
        }
        list.records.push_back(record);
    }
    list.all_records = list.records.empty();
    for (unsigned n = 0; list.all_records && n <= kLastRecord; ++n)
        list.records.push_back(n);
    return true;
}

} // namespace tqzepctl
