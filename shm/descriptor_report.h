// The status area's words for a step of a security descriptor's build that
// failed.
#pragma once

#include "util/security_descriptor.h"

// Reports the failed step under fn (level 0, a failed system call with the
// last error, which stays). A failed account look-up has reported itself.
void report_descriptor_step(const char* fn, int line, tq::DescriptorStep step);
