/*
 * Holds how this run reports its outcome and prints errors in that form. The command words and the
 * JSON choice live in one shared value that set_outcome_mode fills; until then the command is
 * empty and errors go out as text. The reporting functions return an exit status, so a caller can
 * report and pass it on in one statement.
 */
#include "outcome.h"

#include <cstdio>

#include "exit_codes.h"
#include "json.h"
#include "tools/common/text_output.h"

namespace tqzepctl {
namespace {

struct OutcomeMode {
    std::string command;
    bool json = false;
};

OutcomeMode& mode() {
    static OutcomeMode the_mode;
    return the_mode;
}

// {"schema":1,"command":...,"ok":false,"error":{...},"exit_status":N}
int print_failed_object(int exit_status, const std::string& message, const Failure* failure) {
    JsonWriter json;
    json.begin_object().key("schema").number(kJsonSchema).key("command");
    if (mode().command.empty())
        json.null();
    else
        json.string(mode().command);
    json.key("ok").boolean(false).key("error").begin_object();
    // One source fills the error object: the failure's fields when there is one, else the plain
    // message.
    if (failure != nullptr)
        write_failure_fields(json, *failure);
    else
        json.key("message").string(message);
    json.end_object();
    return print_command_json(json, exit_status);
}

} // namespace

void set_outcome_mode(const std::string& command, bool json) {
    mode().command = command;
    mode().json = json;
}

bool json_outcome() {
    return mode().json;
}

const std::string& outcome_command() {
    return mode().command;
}

int usage_error(const std::string& message) {
    // The hint about --help goes only into the text form.
    if (mode().json)
        return print_failed_object(kExitUsage, message, nullptr);
    print_error_line(message + "\nsee 'tqzepctl --help'");
    return kExitUsage;
}

int usage_error(const char* what, const char* text) {
    return usage_error(std::string(what) + ": " + (text ? text : "(missing)"));
}

int early_failure(int exit_status, const Failure& failure) {
    if (mode().json)
        return print_failed_object(exit_status, std::string(), &failure);
    print_error_line(failure_text(failure));
    return exit_status;
}

} // namespace tqzepctl
