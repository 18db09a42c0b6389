// tqzepctl: reads the Lumo/IP stack's status area, its revision and its
// domain and station numbers through TQZEPManagerLib.dll.
#include <cstdio>
#include <cstring>
#include <string>

#include "code_page.h"
#include "commands.h"
#include "dll_version.h"

namespace {

using namespace tqzepctl;

struct Command {
    const char* word;
    const char* subword; // null: a one-word command
    int (*run)(const Library& library, Arguments args);
    const char* usage;
};

constexpr Command kCommands[] = {
    {"dump", nullptr, command_dump,
     "dump [--json]        every record: number, size, decimal, hexadecimal"},
    {"read", nullptr, command_read,
     "read N [--format dec|hex|bool|dump[,...]] [--size BYTES] [--json]\n"
     "                     one record as text (default: the record's own size; dec,\n"
     "                     or dump for a 128-byte record)"},
    {"watch", nullptr, command_watch,
     "watch [N ...] [--interval MS] [--count N] [--format ...] [--json]\n"
     "                     a live view of the records (all that fit when none are\n"
     "                     named), refreshed every MS (1000); q or Ctrl+C ends it"},
    {"metrics", nullptr, command_metrics,
     "metrics [--output FILE]\n"
     "                     the area in the Prometheus text format; FILE is replaced\n"
     "                     atomically"},
    {"revision", nullptr, command_revision, "revision [--json]    the installed product revision"},
    {"config", "get", command_config_get, "config get [--json]  the domain and station numbers"},
    {"config", "set", command_config_set,
     "config set DOM STN [--json]\n"
     "                     changes them (DOM 0 to 62)"},
};

int print_usage() {
    std::fprintf(stderr, "usage: tqzepctl COMMAND\n       tqzepctl --version\n");
    for (const Command& command : kCommands)
        std::fprintf(stderr, "  %s\n", command.usage);
    return kExitUsage;
}

const Command* find_command(int argc, char** argv, int& words) {
    for (const Command& command : kCommands) {
        if (argc < 2 || std::strcmp(argv[1], command.word) != 0)
            continue;
        if (command.subword == nullptr) {
            words = 1;
            return &command;
        }
        if (argc >= 3 && std::strcmp(argv[2], command.subword) == 0) {
            words = 2;
            return &command;
        }
    }
    return nullptr;
}

// Names the word that was not understood: the command, or the second word
// of a two-word command.
void report_unknown_command(int argc, char** argv) {
    if (argc < 2)
        return;
    for (const Command& command : kCommands)
        if (command.subword != nullptr && std::strcmp(argv[1], command.word) == 0) {
            usage_error((std::string(command.word) + " needs get or set").c_str(),
                        argc >= 3 ? argv[2] : nullptr);
            return;
        }
    usage_error("unknown command", argv[1]);
}

// This tool's version, then the file version of the DLL it really loaded and
// where that DLL lies.
int print_version() {
    std::printf("tqzepctl %s\n", TQZEP_TOOL_VERSION);
    std::fflush(stdout);
    Library library;
    if (!load_library(library))
        return kExitNoLibrary;
    const ModuleVersion dll = module_version(library.module);
    std::printf("TQZEPManagerLib.dll %s %s\n",
                dll.version.empty() ? "(no version resource)" : dll.version.c_str(),
                code_page_from_wide(dll.path).c_str());
    return kExitOk;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        const int exit_code = print_version();
        std::fflush(stdout);
        return exit_code;
    }
    int words = 0;
    const Command* command = find_command(argc, argv, words);
    if (command == nullptr) {
        report_unknown_command(argc, argv);
        return print_usage();
    }
    Library library;
    if (!load_library(library))
        return kExitNoLibrary;
    const int exit_code = command->run(library, Arguments{argc - 1 - words, argv + 1 + words});
    std::fflush(stdout);
    return exit_code;
}
