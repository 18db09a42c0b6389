// tqzepctl: reads the Lumo/IP stack's status area, its revision and its
// domain and station numbers through TQZEPManagerLib.dll.
#include <cstdio>
#include <cstring>

#include "commands.h"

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
     "dump                 every record: number, size, decimal, hexadecimal"},
    {"read", nullptr, command_read,
     "read N [--format dec|hex|bool|dump] [--size BYTES]\n"
     "                     one record as text (default: dec, the record's own size)"},
    {"revision", nullptr, command_revision, "revision             the installed product revision"},
    {"config", "get", command_config_get, "config get           the domain and station numbers"},
    {"config", "set", command_config_set, "config set DOM STN   changes them (DOM 0 to 62)"},
};

int print_usage() {
    std::fprintf(stderr, "usage: tqzepctl COMMAND\n");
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

} // namespace

int main(int argc, char** argv) {
    int words = 0;
    const Command* command = find_command(argc, argv, words);
    if (command == nullptr)
        return print_usage();
    Library library;
    if (!load_library(library))
        return kExitNoLibrary;
    int exit_code = command->run(library, Arguments{argc - 1 - words, argv + 1 + words});
    std::fflush(stdout);
    return exit_code;
}
