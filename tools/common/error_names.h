// Readable names for the codes a result record can carry, and a failure as
// the operator reads it: what is wrong, then its code, name and step.
#pragma once

#include <cstdint>
#include <string>

namespace tqzepctl {

// Where a library call failed: its error code and the step it reached, and
// what that means here, naming the file, variable or record it is about.
struct Failure {
    uint64_t code = 0;
    int32_t step = 0;    // 0: no library call (the DLL's own load)
    std::string problem; // "status area not found: C:\...\zep_status.bin (is ...?)"; may be empty
};

// "not attached" for 0x20000110, "unknown" for a code not in the table. At
// the step where the revision file is not opened the code is a C runtime
// error number, named by the runtime itself.
const char* error_name(uint64_t code, int32_t step);

// "0x20000110": a code (or a 32-bit value) as eight hexadecimal digits at least.
std::string code_hex(uint64_t code);

// "error 0x20000110 (not attached) at step 3", after the problem and "; "
// when there is one.
std::string failure_text(const Failure& failure);

// Prints the failure's text and a line end to stderr.
void print_failure(const Failure& failure);

} // namespace tqzepctl
