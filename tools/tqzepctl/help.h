// tqzepctl's help: the usage of the whole tool, and of each command its
// synopsis, options with their defaults and one example.
#pragma once

#include <string>

namespace tqzepctl {

// The tool's usage, as `tqzepctl --help` prints it.
std::string tool_help();

// One command's help ("read", "config get"; "config" gives both of its
// commands); false for a command that does not exist.
bool command_help(const std::string& command, std::string& text);

// Prints `text` on standard output, or as the JSON object of "help" with
// --json; returns the success status.
int print_help(const std::string& text);

} // namespace tqzepctl
