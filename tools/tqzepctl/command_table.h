// tqzepctl's commands as rows of one table (main.cpp), each run by one
// skeleton: its options -> its operands -> the DLL loaded -> the call -> its
// text or its JSON object -> its exit status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "exit_codes.h"
#include "json.h"
#include "library.h"
#include "options.h"

namespace tqzepctl {

// What the command line asks for, once understood.
struct Request {
    Options options;
    unsigned record = 0;           // read
    uint64_t size = 0;             // read
    std::vector<int32_t> formats;  // read
    uint64_t dom = 0;              // config set
    uint64_t stn = 0;              // config set
    std::vector<unsigned> records; // watch: the records named, or all of them
    bool all_records = false;      // watch: no record was named
};

struct CommandRow {
    const char* word;
    const char* subword; // null: a one-word command
    unsigned options;    // the options it accepts (OptionFlag)
    bool operands;       // false: a word that is no option is refused
    // Checks the operands (and what must be right before the DLL is loaded);
    // false after a usage error. Null: nothing to check.
    bool (*check)(Request& request);
    // The steps from the DLL's load on: an instance of run_steps.
    int (*steps)(const CommandRow& row, const Request& request);
};

// "config get".
std::string command_name(const CommandRow& row);

// The whole skeleton for a row; returns the process exit status.
int run_command(const CommandRow& row, Arguments args);

// Loads the DLL once the command line is understood, so that a wrong one is
// named as such even without the DLL; false after saying why it could not be
// loaded (the command then ends with kExitNoLibrary).
bool open_library(Library& library);

// The call gives what it found; Text prints it for a person, Json writes the
// members of the command's object between "ok" and "exit_status" (null: the
// command writes its own lines or objects as it goes, as watch does), and
// Status is the exit status ("ok" is true for status 0).
template <typename Found, Found (*Call)(const Library&, const Request&), void (*Text)(const Found&),
          void (*Json)(JsonWriter&, const Found&), int (*Status)(const Found&)>
int run_steps(const CommandRow& row, const Request& request) {
    Library library;
    if (!open_library(library))
        return kExitNoLibrary;
    const Found found = Call(library, request);
    const int status = Status(found);
    if constexpr (Json != nullptr) {
        if (request.options.json) {
            JsonWriter json = command_object(command_name(row).c_str(), status == kExitOk);
            Json(json, found);
            return print_command_json(json, status);
        }
    }
    Text(found);
    return status;
}

// A command that writes nothing once its call has ended.
template <typename Found> void no_text(const Found&) {}

// The commands' own steps (main.cpp's table names them): the checks of
// their operands, and run_steps for each with its call and renderings.
bool check_read(Request& request);                               // commands.cpp
bool check_config_set(Request& request);                         // commands.cpp
bool check_watch(Request& request);                              // watch.cpp
bool check_metrics(Request& request);                            // metrics.cpp
int status_steps(const CommandRow& row, const Request& request); // status.cpp
int dump_steps(const CommandRow& row, const Request& request);   // commands.cpp
int read_steps(const CommandRow& row, const Request& request);
int revision_steps(const CommandRow& row, const Request& request);
int config_get_steps(const CommandRow& row, const Request& request);
int config_set_steps(const CommandRow& row, const Request& request);
int watch_steps(const CommandRow& row, const Request& request);   // watch.cpp
int metrics_steps(const CommandRow& row, const Request& request); // metrics.cpp

} // namespace tqzepctl
