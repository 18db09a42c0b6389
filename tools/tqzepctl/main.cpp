// tqzepctl: reads the Lumo/IP stack's status area, its revision and its
// domain and station numbers through TQZEPManagerLib.dll.
#include <algorithm>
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
#include "tools/common/tool_console.h"

namespace {

using namespace tqzepctl;

// Every command: its words, the options it accepts, whether it takes operands
// and their check, and its steps from the DLL's load on (its call, text and
// JSON renderings and exit statuses: command_table.h).
constexpr CommandRow kCommands[] = {
    {"status", nullptr, kOptionJson, false, nullptr, status_steps},
    {"dump", nullptr, kOptionJson, false, nullptr, dump_steps},
    {"read", nullptr, kOptionFormat | kOptionSize | kOptionJson, true, check_read, read_steps},
    {"watch", nullptr, kOptionFormat | kOptionInterval | kOptionCount | kOptionJson, true,
     check_watch, watch_steps},
    {"metrics", nullptr, kOptionOutput, false, check_metrics, metrics_steps},
    {"revision", nullptr, kOptionJson, false, nullptr, revision_steps},
    {"config", "get", kOptionJson, false, nullptr, config_get_steps},
    {"config", "set", kOptionJson, true, check_config_set, config_set_steps},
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

// The bare word "help" counts only as the first word; after a command only --help and -h ask for
// help, so "help" stays free as an argument there.
bool is_help_command(const char* word) {
    return std::strcmp(word, "help") == 0 || is_help_word(word);
}

const CommandRow* find_command(int argc, char** argv, int& words) {
    for (const CommandRow& command : kCommands) {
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

bool is_command_word(const char* word) {
    for (const CommandRow& command : kCommands)
        if (std::strcmp(word, command.word) == 0)
            return true;
    return false;
}

// Names the word that was not understood: the command, or the second word
// of a two-word command, whose help then answers.
int unknown_command(int argc, char** argv) {
    const char* word = argv[1];
    // A one-word command would have been found already, so a known word here is the first half of
    // a two-word command.
    if (is_command_word(word)) {
        if (argc >= 3 && is_help_word(argv[2])) {
            std::string text;
            command_help(word, text);
            return print_help(text);
        }
        // A null second argument means there is no offending word to show: "config" alone passes
        // null, "config put" passes "put".
        return usage_error((std::string(word) + " needs get or set").c_str(),
                           argc >= 3 ? argv[2] : nullptr);
    }
    return usage_error("unknown command", word);
}

// help, help COMMAND, help config get; a word after the command is refused.
int help_command(int argc, char** argv) {
    // --json may stand anywhere among the words and is not part of the topic; its effect was set
    // before this call.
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
        // "config get x" matches with two words and refuses x. "read x" fails with two, matches
        // "read" with one, and then also refuses x.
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
    print_text(std::string("tqzepctl ") + TQZEP_TOOL_VERSION + "\n");
    if (!loaded)
        return early_failure(kExitNoLibrary, failure);
    const ModuleVersion dll = module_version(library.module);
    print_text("TQZEPManagerLib.dll " +
               (dll.version.empty() ? std::string("(no version resource)") : dll.version) + " " +
               code_page_from_wide(dll.path) + "\n");
    return kExitOk;
}

int run(int argc, char** argv) {
    const bool json = has_word(1, argc, argv, is_json_word);
    if (argc < 2) {
        tool_console::err(tool_help(), tool_console::Narrow::kCodePage);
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
    const CommandRow* command = find_command(argc, argv, words);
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
    return run_command(*command, Arguments{argc - 1 - words, argv + 1 + words});
}

} // namespace

int main(int argc, char** argv) {
    // Before the DLL loads: its logger may make folders below them.
    tqzepctl::note_base_folders();
    const int exit_code = run(argc, argv);
    tool_console::flush();
    return exit_code;
}
