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
#include "options.h"
#include "outcome.h"
#include "product_files.h"
#include "tools/common/nearest_word.h"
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

bool is_version_word(const char* word) {
    return std::strcmp(word, "--version") == 0;
}

// The options that may come before the command, as in git and kubectl.
bool is_global_option(const char* word) {
    return is_json_word(word) || is_help_word(word) || is_version_word(word);
}

const std::vector<std::string>& global_options() {
    static const std::vector<std::string> names = {"--json", "--help", "--version"};
    return names;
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

// The words that may follow `word` ("get", "set" after "config"), or the
// first words of every command and help.
std::vector<std::string> command_words(const char* word) {
    std::vector<std::string> names;
    for (const CommandRow& command : kCommands) {
        const bool second = word != nullptr;
        if (second && (command.subword == nullptr || std::strcmp(word, command.word) != 0))
            continue;
        const std::string name = second ? command.subword : command.word;
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    if (word == nullptr)
        names.push_back("help");
    return names;
}

// Names the word that was not understood: the command, or the second word
// of a two-word command, with the nearest one when it looks mistyped.
int unknown_command(int argc, char** argv) {
    const char* word = argv[1];
    if (is_command_word(word)) {
        const char* second = argc >= 3 ? argv[2] : nullptr;
        return usage_error(
            std::string(word) + " needs get or set: " +
            (second ? std::string(second) + tool_words::did_you_mean(second, command_words(word))
                    : std::string("(missing)")));
    }
    return usage_error("unknown command: " + std::string(word) +
                       tool_words::did_you_mean(word, command_words(nullptr)));
}

// --help wins over every other word: the help of the command the words
// name (both of config's for "config"), else of help for "help", else the
// tool's.
int help_wins(int argc, char** argv) {
    std::string text;
    int words = 0;
    if (const CommandRow* command = find_command(argc, argv, words))
        command_help(command_name(*command), text);
    else if (argc >= 2 && is_command_word(argv[1]))
        command_help(argv[1], text);
    else if (argc >= 2 && std::strcmp(argv[1], "help") == 0)
        command_help("help", text);
    else
        text = tool_help();
    return print_help(text);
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
    return usage_error("no help for an unknown command: " + topic[0] +
                       tool_words::did_you_mean(topic[0], command_words(nullptr)));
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
    // The global options before the command; the command line from the
    // command on, as if a leading --json had come after it.
    std::vector<char*> line = {argv[0]};
    bool version = false;
    const char* unknown_option = nullptr;
    int first = 1;
    for (; first < argc && is_option_word(argv[first]); ++first) {
        version = version || is_version_word(argv[first]);
        if (!is_global_option(argv[first]) && unknown_option == nullptr)
            unknown_option = argv[first];
    }
    line.insert(line.end(), argv + first, argv + argc);
    static char json_word[] = "--json";
    if (has_word(1, first, argv, is_json_word))
        line.push_back(json_word);
    const int count = static_cast<int>(line.size());

    if (has_word(1, argc, argv, is_help_word)) {
        set_outcome_mode("help", json);
        return help_wins(count, line.data());
    }
    if (unknown_option != nullptr) {
        set_outcome_mode(std::string(), json);
        return usage_error("unknown option: " + std::string(unknown_option) +
                           tool_words::did_you_mean(unknown_option, global_options()));
    }
    if (version) {
        set_outcome_mode("version", json);
        for (int i = 1; i < count; ++i)
            if (!is_json_word(line[i]))
                return usage_error("--version takes only --json", line[i]);
        return print_version();
    }
    if (count < 2 || is_json_word(line[1])) {
        set_outcome_mode(std::string(), json);
        return usage_error("a command is missing");
    }
    if (std::strcmp(line[1], "help") == 0) {
        set_outcome_mode("help", json);
        return help_command(count, line.data());
    }
    int words = 0;
    const CommandRow* command = find_command(count, line.data(), words);
    if (command == nullptr) {
        set_outcome_mode(std::string(), json);
        return unknown_command(count, line.data());
    }
    set_outcome_mode(command_name(*command), json);
    return run_command(*command, Arguments{count - 1 - words, line.data() + 1 + words});
}

} // namespace

int main(int argc, char** argv) {
    // Before the DLL loads: its logger may make folders below them.
    tqzepctl::note_base_folders();
    const int exit_code = run(argc, argv);
    tool_console::flush();
    return exit_code;
}
