#include "shm/descriptor_report.h"

#include <windows.h>

#include "shm/shm_report.h"

namespace {

struct StepText {
    tq::DescriptorStep step;
    const char* text;
};

constexpr StepText kStepTexts[] = {
    {tq::DescriptorStep::kInitializeDescriptor, "InitializeSecurityDescriptor failed"},
    {tq::DescriptorStep::kAllocateAcl, "LocalAlloc failed"},
    {tq::DescriptorStep::kInitializeAcl, "InitializeAcl failed"},
    {tq::DescriptorStep::kAddAce, "AddAccessAllowedAce failed"},
    {tq::DescriptorStep::kSetDacl, "SetSecurityDescriptorDacl failed"},
    {tq::DescriptorStep::kSetOwner, "SetSecurityDescriptorOwner failed"},
    {tq::DescriptorStep::kProtect, "SetSecurityDescriptorControl failed"},
};

} // namespace

void report_descriptor_step(const char* fn, int line, tq::DescriptorStep step) {
    for (const StepText& entry : kStepTexts)
        if (entry.step == step)
            SHM_REPORT_AT(fn, line, kLevelError, shm_code::kSysError, GetLastError(), "%s",
                          entry.text);
}
