// tqzepctl status: what an operator checks first. Each part is read on its
// own, so one that fails shows its reason and the others still show.
#include <windows.h>

#include "commands.h"
#include "json.h"
#include "layout/product_layout.h"
#include "outcome.h"
#include "presence.h"
#include "product_files.h"
#include "shm/record_layout.h"
#include "tools/common/text_output.h"
#include "util/win_handles.h"

namespace tqzepctl {
namespace {

// Which mapping the attach reads through, as far as the named objects tell:
// the stack's shared one, or the reader's own of the file when no stack
// holds the shared one (the values are then those last left in the file).
enum class MappingKind { kShared, kOwn };

MappingKind mapping_in_use() {
    // The mapping is opened just to learn whether the name can be found; no view of it is made
    // here. An open that gives no handle counts as kOwn.
    tq::UniqueHandle shared(OpenFileMappingW(FILE_MAP_READ, FALSE, shm_layout::kSharedMappingName));
    return shared ? MappingKind::kShared : MappingKind::kOwn;
}

// The shared mapping is the stack's only while a stack runs: one that ended
// leaves it behind while another tool still has it open.
const char* mapping_words(MappingKind kind, StackPresence stack) {
    if (kind == MappingKind::kOwn)
        return "this reader's own mapping of the file (no shared mapping: the values are "
               "those last left in the file)";
    return stack == StackPresence::kRunning
               ? "shared (" TQ_LAYOUT_SHARED_MAPPING ", the stack's)"
               : "shared (" TQ_LAYOUT_SHARED_MAPPING ", left by a stack that is no longer "
                 "there and kept open by another tool: the values are those it last left)";
}

// Filled once by take_status and only read afterwards, by the text and the JSON output alike. A
// failure member has a meaning only when the flag beside it is false, so test the flag first.
struct StatusReport {
    PresenceReading presence;
    StackPresence stack = StackPresence::kUnknown;
    bool attached = false;
    Failure attach_failure;
    // Looked up only after a successful attach; otherwise it keeps this default, which is why both
    // outputs test attached before they show it.
    MappingKind mapping = MappingKind::kOwn;
    StateValue state;
    StateValue reason;
    bool revision_ok = false;
    std::string revision;
    Failure revision_failure;
    bool config_ok = false;
    std::string dom, stn;
    Failure config_failure;
};

StatusReport take_status(const Library& library, const Request&) {
    StatusReport report;
    report.attached = attach(library, report.attach_failure);
    if (report.attached) {
        report.mapping = mapping_in_use();
        report.state = read_state(library, shm_layout::kStateRecord);
        report.reason = read_state(library, shm_layout::kStopReasonRecord);
        detach(library, report.attach_failure);
    } else {
        report.state.failure = report.attach_failure;
        report.reason.failure = report.attach_failure;
    }
    report.presence = read_presence(library);
    report.stack = classify(report.presence, report.state);
    report.revision_ok = read_revision(library, report.revision, report.revision_failure);
    report.config_ok = read_config(library, report.dom, report.stn, report.config_failure);
    return report;
}

// As an init script's status (LSB), which systemctl keeps: 0 running, 1
// dead with its traces left, 3 not running, 4 unknown.
int status_exit(const StatusReport& report) {
    switch (report.stack) {
    case StackPresence::kRunning:
        return 0;
    case StackPresence::kGone:
        return 1;
    case StackPresence::kStopped:
    case StackPresence::kNoArea:
    case StackPresence::kNotRunning:
        return 3;
    case StackPresence::kUnknown:
        break;
    }
    return 4;
}

// The caller looks the name up before the checks here, even for a state that was not read and
// still has the value 0. The two early returns keep that name from being shown.
std::string state_line(const StatusReport& r, const StateValue& state, const char* name) {
    if (!r.attached)
        return "not read (the status area is not attached)";
    if (!state.ok)
        return failure_text(state.failure);
    return std::string(name) + " (" + code_hex(state.value) + ")";
}

void print_line(const char* label, const std::string& text) {
    print_text(formatted("%-16s", label) + text + "\n");
}

void report_text(const StatusReport& r) {
    print_line("stack:", presence_line(r.stack, r.presence));
    print_line("function state:", state_line(r, r.state, state_name(r.state.value)));
    print_line("stop reason:", state_line(r, r.reason, reason_name(r.reason.value)));
    print_line("revision:",
               r.revision_ok ? printable(r.revision) : failure_text(r.revision_failure));
    print_line("configuration:", r.config_ok
                                     ? "Dom=" + r.dom + " Stn=" + r.stn + " in " + config_file()
                                     : failure_text(r.config_failure));
    print_line("status area:", r.attached ? area_file() : failure_text(r.attach_failure));
    print_line("mapping:", r.attached ? mapping_words(r.mapping, r.stack) : "none (not attached)");
    const std::string no_logs = no_log_folder_reason();
    print_line("log folder:", no_logs.empty()
                                  ? log_folder()
                                  : "none: " + no_logs + " (this process does not log)");
}

void write_json(JsonWriter& json, const StatusReport& r) {
    write_presence(json, r.stack, r.presence);
    write_state(json, "function_state", r.state, state_name(r.state.value));
    write_state(json, "stop_reason", r.reason, reason_name(r.reason.value));
    // The inner key has the name of the outer one: a good read gives {"revision": {"revision":
    // ..., "file": ...}}, a failed one has the failure in place of the inner revision.
    json.key("revision").begin_object();
    if (r.revision_ok)
        json.key("revision").string(r.revision);
    else
        write_failure(json, r.revision_failure);
    json.key("file").string(revision_file()).end_object();
    json.key("config").begin_object();
    if (r.config_ok)
        write_config_numbers(json, r.dom, r.stn);
    else
        write_failure(json, r.config_failure);
    // Written on both paths, so a failed read still names the file it was about.
    json.key("file").string(config_file()).end_object();
    json.key("area").begin_object().key("file").string(area_file());
    json.key("attached").boolean(r.attached);
    if (r.attached)
        json.key("mapping").string(r.mapping == MappingKind::kShared ? "shared" : "own");
    else
        write_failure(json, r.attach_failure);
    json.end_object();
    // The key is always written, with null when there is no folder, so a consumer need not test
    // for its absence.
    json.key("log_folder");
    if (no_log_folder_reason().empty())
        json.string(log_folder());
    else
        json.null();
}

} // namespace

int status_steps(const CommandRow& row, const Request& request) {
    return run_steps<StatusReport, take_status, report_text, write_json, status_exit>(row, request);
}

} // namespace tqzepctl
