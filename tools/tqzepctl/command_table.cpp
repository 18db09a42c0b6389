#include "command_table.h"

#include "outcome.h"

namespace tqzepctl {

std::string command_name(const CommandRow& row) {
    return row.subword ? std::string(row.word) + " " + row.subword : row.word;
}

bool open_library(Library& library) {
    Failure failure;
    if (load_library(library, failure))
        return true;
    early_failure(kExitNoLibrary, failure);
    return false;
}

int run_command(const CommandRow& row, Arguments args) {
    Request request;
    const bool understood =
        row.operands
            ? parse_options(args, row.options, request.options)
            : parse_options_only(args, row.options, command_name(row).c_str(), request.options);
    if (!understood || (row.check != nullptr && !row.check(request)))
        return kExitUsage;
    return row.steps(row, request);
}

} // namespace tqzepctl
