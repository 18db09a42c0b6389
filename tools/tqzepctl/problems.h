// What a failed library call means to the operator, naming the file,
// variable or record it is about and, where one is obvious, the next step.
// The texts of each operation sit together here; the code, its name and the
// step follow them in every message (failure_text).
#pragma once

#include <cstdint>
#include <string>

#include "tools/common/error_names.h"

namespace tqzepctl {

// AttachSoftLumoIpReadOnly, and the stack-presence query, which opens the
// same backing file.
std::string attach_problem(const Failure& failure);
std::string detach_problem(const Failure& failure);
// ReadDataFromSoftLumoIp of `record` with the expected size `asked`;
// record_size: the size the library read (its result's value).
std::string read_problem(unsigned record, uint64_t asked, uint64_t record_size,
                         const Failure& failure);
std::string revision_problem(const Failure& failure);
// domain_read: the domain number was read before the failure (so it was Stn).
std::string config_get_problem(const Failure& failure, bool domain_read);
std::string config_set_problem(const Failure& failure);

// The library call's result as a failure with its problem; `problem` is
// one of the functions above.
template <typename Result, typename Problem>
Failure failure_of(const Result* result, Problem problem) {
    Failure failure{result->error_code, result->step, std::string()};
    failure.problem = problem(failure);
    return failure;
}

} // namespace tqzepctl
