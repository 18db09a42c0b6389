/*
 * Holds the help texts in one table and builds from it both the tool's usage and the help of a
 * single command. tool_help lists names and summaries in table order between a fixed head and
 * tail; command_help joins the texts that match a name and puts the shared --json line into them.
 * Both give plain strings, which print_help writes as text or as a JSON object, depending on the
 * outcome mode that main.cpp sets beforehand.
 */
#include "help.h"

#include <cstdio>

#include "exit_codes.h"
#include "json.h"
#include "outcome.h"
#include "tools/common/text_output.h"

namespace tqzepctl {
namespace {

// Points to string literals, so an entry owns nothing. `command` is the full name with one space
// between its words, the form in which main.cpp joins the words of 'help config get'.
struct CommandHelp {
    const char* command;
    const char* summary; // one line in the tool's usage
    const char* text;    // synopsis, description, options with defaults, example
};

// Takes the place of %JSON% in the texts below. It brings its own line end and the marker has
// none, so the blank line after the marker stays a blank line.
constexpr char kJsonOption[] =
    "  --json             one JSON object on one line (see the README for its members)\n";

// Table order is the order of the usage's command list and of the two texts that "config" gives.
// main.cpp has a command table of its own and prints what command_help finds for it without
// testing the result, so a command added there needs an entry here under the same name. watch
// spells out its own --json line, as it prints one object per refresh; metrics has none because it
// does not accept the option.
const CommandHelp kCommandHelp[] = {
    {"help", "the usage, or one command's",
     "usage: tqzepctl help [COMMAND]\n"
     "\n"
     "The usage of the tool, or with a command (\"read\", \"config get\") its synopsis,\n"
     "options with their defaults and an example. 'tqzepctl COMMAND --help' is the same.\n"
     "\n"
     "options:\n"
     "%JSON%"
     "\n"
     "example:\n"
     "  tqzepctl help watch\n"},
    {"status", "what an operator checks first: stack, state, revision, numbers, files",
     "usage: tqzepctl status [--json]\n"
     "\n"
     "Whether a stack runs (it holds the status area: running; it does not: stopped, or\n"
     "gone without stopping when the area still says running), the function state and\n"
     "stop reason, the revision, the domain and station numbers, the status area's file\n"
     "and the mapping read, and this process's log folder. A part that cannot be read\n"
     "shows why; the others still show. A running stack's process ID and start time\n"
     "follow its presence.\n"
     "Exit status as an init script's status: 0 a stack runs, 1 it is gone without\n"
     "stopping (its process ended, the area still says running), 3 it is stopped or\n"
     "there is no status area, 4 whether one runs cannot be told.\n"
     "\n"
     "options:\n"
     "%JSON%"
     "\n"
     "example:\n"
     "  tqzepctl status\n"},
    {"read", "one record (N: 0 to 127)",
     "usage: tqzepctl read N [--format F[,F...]] [--size BYTES] [--json]\n"
     "\n"
     "One record of the status area. N is 0 to 127 (decimal, leading zeros included;\n"
     "hexadecimal after 0x).\n"
     "\n"
     "options:\n"
     "  --format F[,F...]  dec (default): the value in decimal, signed for a 4-byte record;\n"
     "                     hex: hexadecimal with 0x; bool: true only when the value is 1,\n"
     "                     else false; dump: every byte as two hexadecimal digits (default\n"
     "                     for the 128-byte record 69, which has no dec, hex or bool).\n"
     "                     Several (comma-separated or repeated) print one labelled line\n"
     "                     each: \"dec: 42\".\n"
     "  --size BYTES       the size the read expects (default: the record's own, 4, 8 or\n"
     "                     128); a record of another size is refused, naming its size\n"
     "%JSON%"
     "\n"
     "example:\n"
     "  tqzepctl read 64 --format dec,hex\n"},
    {"dump", "every record: number, size, decimal, hexadecimal",
     "usage: tqzepctl dump [--json]\n"
     "\n"
     "All 128 records: number, size, decimal and hexadecimal (the 128-byte record 69 as\n"
     "its bytes). A record that cannot be read is named on standard error; the others\n"
     "still print, and the exit status is 1.\n"
     "\n"
     "options:\n"
     "%JSON%"
     "\n"
     "example:\n"
     "  tqzepctl dump\n"},
    {"watch", "a live view of the records",
     "usage: tqzepctl watch [N ...] [--interval MS] [--count N] [--format F[,F...]] [--json]\n"
     "\n"
     "The records N (0 to 127; all that fit when none are named) refreshed every MS, with\n"
     "the stack's presence, function state and stop reason on top. Waits for a status\n"
     "area that is not there yet. On a console q or Ctrl+C ends it; in a pipe each\n"
     "refresh is one block (or one JSON line), and it ends when the pipe is closed.\n"
     "Exit status 0, 1 when --count ended it without ever attaching, 130 for Ctrl+C.\n"
     "\n"
     "options:\n"
     "  --interval MS      milliseconds between refreshes, 1 to 3600000 (default 1000)\n"
     "  --count N          end after N refreshes (default: until ended)\n"
     "  --format F[,F...]  dec, hex, bool or dump, as for read (default dec, dump for 69)\n"
     "  --json             one JSON object per refresh, one a line\n"
     "\n"
     "example:\n"
     "  tqzepctl watch 1 4 64 --interval 500\n"},
    {"metrics", "the area in the Prometheus text format",
     "usage: tqzepctl metrics [--output FILE]\n"
     "\n"
     "Reads the whole area once and prints it as Prometheus gauges: tqzep_stack_up,\n"
     "tqzep_stack_state (one series per state, 1 for the current one), tqzep_build_info,\n"
     "tqzep_read_success, tqzep_read_error_code, tqzep_function_state, tqzep_stop_reason,\n"
     "one tqzep_record_value per number record and the CRC-32 of record 69. A failed read\n"
     "is data too (tqzep_read_success 0, exit status 1).\n"
     "\n"
     "options:\n"
     "  --output FILE      write FILE instead of standard output, in one step: the new\n"
     "                     text is put in place of FILE, which keeps its rights and\n"
     "                     attributes; a folder is refused (exit status 2); exit status 4\n"
     "                     when it cannot be written (FILE is then left as it was)\n"
     "\n"
     "example:\n"
     "  tqzepctl metrics --output C:\\textfile_inputs\\tqzep.prom\n"},
    {"revision", "the installed product revision",
     "usage: tqzepctl revision [--json]\n"
     "\n"
     "The product revision: the first line of Revision.txt (below %ProgramFiles%) up to\n"
     "its first T.\n"
     "\n"
     "options:\n"
     "%JSON%"
     "\n"
     "example:\n"
     "  tqzepctl revision\n"},
    {"config get", "the domain and station numbers",
     "usage: tqzepctl config get [--json]\n"
     "\n"
     "The stack's domain and station numbers: keys Dom and Stn of section [LumoIP] of\n"
     "TqzepCore.cfg (below %ALLUSERSPROFILE%), as Dom=N and Stn=N.\n"
     "\n"
     "options:\n"
     "%JSON%"
     "\n"
     "example:\n"
     "  tqzepctl config get\n"},
    {"config set", "changes them (DOM 0 to 62, STN any 32-bit value)",
     "usage: tqzepctl config set DOM STN [--json]\n"
     "\n"
     "Writes Dom and Stn into [LumoIP] of an existing TqzepCore.cfg (the file is never\n"
     "created). DOM is 0 to 62. STN is any 32-bit value, 0 to 4294967295; the file holds\n"
     "it as a signed number, so values from 2147483648 are written (and read back) as\n"
     "negative ones: 4294967295 as -1. Either form is accepted (-2147483648 to -1).\n"
     "\n"
     "options:\n"
     "%JSON%"
     "\n"
     "example:\n"
     "  tqzepctl config set 1 10\n"},
};

// Works on a copy, so the table's literal stays as it is. Only the first marker is replaced, which
// is enough for one options list per text; a text with no marker, such as that of metrics, comes
// back unchanged.
std::string with_json_option(std::string text) {
    // The whole marker is sought, not a lone percent sign, so %ProgramFiles% and %ALLUSERSPROFILE%
    // in the texts stay.
    const std::string marker = "%JSON%";
    const size_t at = text.find(marker);
    if (at != std::string::npos)
        text.replace(at, marker.size(), kJsonOption);
    return text;
}

} // namespace

// The exit statuses in the tail are written out by hand: 0 to 4 repeat ExitCode and the last line
// StatusExit, so a change in exit_codes.h needs the same change here.
std::string tool_help() {
    std::string text = "usage: tqzepctl COMMAND [ARGUMENTS] [--json]\n"
                       "       tqzepctl --version [--json]\n"
                       "       tqzepctl help [COMMAND]\n"
                       "\n"
                       "Reads the Lumo/IP stack's status area, revision and domain and station\n"
                       "numbers through TQZEPManagerLib.dll, which it loads from its own folder.\n"
                       "\n"
                       "commands:\n";
    for (const CommandHelp& entry : kCommandHelp) {
        // Room for 159 characters and the null. The indent, the 12-column name and the line end
        // leave 144 for a summary; snprintf would cut a longer one and lose its line end, so the
        // next command would run on in the same line.
        char line[160];
        // "config get" has 10 characters and is padded with two spaces; a name of 12 or more would
        // touch its summary.
        std::snprintf(line, sizeof line, "  %-12s%s\n", entry.command, entry.summary);
        text += line;
    }
    text += "\n"
            "'tqzepctl help COMMAND' or 'tqzepctl COMMAND --help' describes one command.\n"
            "Options take their value as --opt VALUE or --opt=VALUE. Numbers are decimal\n"
            "(010 is ten) or hexadecimal after 0x.\n"
            "Exit status: 0 success, 1 a library call failed (its message names the file,\n"
            "variable or record, with the error code and step), 2 a wrong command line,\n"
            "3 the DLL could not be loaded, 4 metrics --output could not be written,\n"
            "130 watch ended by Ctrl+C. status exits as an init script's status does:\n"
            "0 running, 1 gone without stopping, 3 stopped or no status area, 4 cannot tell.\n";
    return text;
}

// The caller's old content of `text` is dropped even when nothing matches, and an empty `text` at
// the end is what makes the result false.
bool command_help(const std::string& command, std::string& text) {
    text.clear();
    for (const CommandHelp& entry : kCommandHelp) {
        // One character more than the word is compared, so the space must match too: "config" sets
        // "config " against the first seven characters of "config get" and matches, while "conf"
        // sets "conf " against "confi" and does not.
        const std::string name = entry.command;
        // "config" stands for both of its commands.
        if (name == command || name.compare(0, command.size() + 1, command + " ") == 0) {
            if (!text.empty())
                text += "\n";
            text += with_json_option(entry.text);
        }
    }
    return !text.empty();
}

int print_help(const std::string& text) {
    if (json_outcome()) {
        JsonWriter json = command_object("help", true);
        json.key("text").string(text);
        return print_command_json(json, kExitOk);
    }
    print_text(text);
    return kExitOk;
}

} // namespace tqzepctl
