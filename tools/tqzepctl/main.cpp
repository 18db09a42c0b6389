// tqzepctl: reads the Lumo/IP stack's status area, its revision and its
// domain and station numbers through TQZEPManagerLib.dll.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "code_page.h"
#include "commands.h"
#include "dll_version.h"
#include "help.h"
#include "json.h"
#include "outcome.h"
#include "product_files.h"
#include "tools/common/text_output.h"

namespace {

using namespace tqzepctl;

struct Command {
    const char* word;
    const char* subword;        // null: a one-word command
    int (*run)(Arguments args); // checks its arguments, then loads the DLL
};

constexpr Command kCommands[] = {
    {"status", nullptr, command_status},   {"dump", nullptr, command_dump},
    {"read", nullptr, command_read},       {"watch", nullptr, command_watch},
    {"metrics", nullptr, command_metrics}, {"revision", nullptr, command_revision},
    {"config", "get", command_config_get}, {"config", "set", command_config_set},
};

bool has_word(int first, int argc, char** argv, bool (*match)(const char*)) {
    for (int i = first; i < argc; ++i)
        if (match(argv[i]))
            return true;
    return false;
}

bool is_json_word(const char* word) {
    return std::strcmp(word, "--json") == 0;
}

bool is_help_command(const char* word) {
    return std::strcmp(word, "help") == 0 || is_help_word(word);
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

std::string command_name(const Command& command) {
    return command.subword ? std::string(command.word) + " " + command.subword : command.word;
}

bool is_command_word(const char* word) {
    for (const Command& command : kCommands)
        if (std::strcmp(word, command.word) == 0)
            return true;
    return false;
}

// Names the word that was not understood: the command, or the second word
// of a two-word command, whose help then answers.
int unknown_command(int argc, char** argv) {
    const char* word = argv[1];
    if (is_command_word(word)) {
        if (argc >= 3 && is_help_word(argv[2])) {
            std::string text;
            command_help(word, text);
            return print_help(text);
        }
        return usage_error((std::string(word) + " needs get or set").c_str(),
                           argc >= 3 ? argv[2] : nullptr);
    }
    return usage_error("unknown command", word);
}

// help, help COMMAND, help config get; a word after the command is refused.
int help_command(int argc, char** argv) {
    std::vector<std::string> topic;
    for (int i = 2; i < argc; ++i)
        if (!is_json_word(argv[i]))
            topic.push_back(argv[i]);
    if (topic.empty())
        return print_help(tool_help());
    std::string text;
    // The longest run of words that names a command ("config get"), then
    // nothing more.
    for (size_t words = std::min<size_t>(topic.size(), 2); words > 0; --words) {
        std::string name;
        for (size_t i = 0; i < words; ++i)
            name += (i == 0 ? "" : " ") + topic[i];
        if (!command_help(name, text))
            continue;
        if (words < topic.size())
            return usage_error("help takes one command", topic[words].c_str());
        return print_help(text);
    }
    return usage_error("no help for an unknown command", topic[0].c_str());
}

// This tool's version, then the file version of the DLL it really loaded and
// where that DLL lies.
int print_version() {
    Library library;
    Failure failure;
    const bool loaded = load_library(library, failure);
    if (json_outcome()) {
        if (!loaded)
            return early_failure(kExitNoLibrary, failure);
        const ModuleVersion dll = module_version(library.module);
        JsonWriter json = command_object("version", true);
        json.key("version").string(TQZEP_TOOL_VERSION);
        json.key("dll_version");
        if (dll.version.empty())
            json.null();
        else
            json.string(dll.version);
        json.key("dll_path").string(code_page_from_wide(dll.path));
        return print_command_json(json, kExitOk);
    }
    std::printf("tqzepctl %s\n", TQZEP_TOOL_VERSION);
    if (!loaded)
        return early_failure(kExitNoLibrary, failure);
    const ModuleVersion dll = module_version(library.module);
    std::printf("TQZEPManagerLib.dll %s %s\n",
                dll.version.empty() ? "(no version resource)" : dll.version.c_str(),
                code_page_from_wide(dll.path).c_str());
    return kExitOk;
}

int run(int argc, char** argv) {
    const bool json = has_word(1, argc, argv, is_json_word);
    if (argc < 2) {
        std::fputs(tool_help().c_str(), stderr);
        return kExitUsage;
    }
    if (is_help_command(argv[1])) {
        set_outcome_mode("help", json);
        return help_command(argc, argv);
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        set_outcome_mode("version", json);
        for (int i = 2; i < argc; ++i)
            if (!is_json_word(argv[i]))
                return usage_error("--version takes only --json", argv[i]);
        return print_version();
    }
    int words = 0;
    const Command* command = find_command(argc, argv, words);
    if (command == nullptr) {
        set_outcome_mode(std::string(), json);
        return unknown_command(argc, argv);
    }
    set_outcome_mode(command_name(*command), json);
    if (has_word(1 + words, argc, argv, is_help_word)) {
        std::string text;
        command_help(command_name(*command), text);
        return print_help(text);
    }
    return command->run(Arguments{argc - 1 - words, argv + 1 + words});
}

} // namespace

int main(int argc, char** argv) {
    tqzepctl::buffer_console_streams();
    // Before the DLL loads: its logger may make folders below them.
    tqzepctl::note_base_folders();
    const int exit_code = run(argc, argv);
    std::fflush(stdout);
    return exit_code;
}
