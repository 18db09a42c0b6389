// What the fuzzed sources call outside themselves, for a single-threaded
// native run: the report call formats its message (so a format that reads
// past its arguments is caught too) and drops it; the status area's lock and
// record locks always succeed; tqzepctl's usage errors are built and dropped.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "log/log_report.h"
#include "shm/attachment_state.h"
#include "shm/lumoShmAccessPrvInfo.h"
#include "tools/tqzepctl/outcome.h"

ShmAttachment fuzz_attachment;
ShmAttachment& g_shm = fuzz_attachment;

// A harness lends the area a buffer and takes it back: nothing is ever
// closed or unmapped in a fuzz run.
void AreaHandleTraits::close(HANDLE) noexcept {
    std::abort();
}
void AreaViewTraits::close(uint8_t*) noexcept {
    std::abort();
}
void StackRecordViewTraits::close(stack_record::Record*) noexcept {
    std::abort();
}

// The real guard (shm/attachment_state.cpp) keeps the threads of a process
// apart; a fuzz run has one.
AttachmentGuard::AttachmentGuard(Mode mode) noexcept : mode_(mode), outermost_(true) {}
AttachmentGuard::~AttachmentGuard() = default;

void fill_record_table() {
    for (unsigned n = 0; n < shm_layout::kRecordCount; ++n) {
        shm_layout::RecordSpan span = shm_layout::record_span(static_cast<uint8_t>(n));
        g_shm.record_table[n] = {g_shm.shm_base.get() + span.offset, span.payload_size};
    }
}

int shm_lock_file(uint8_t, uint8_t, uint32_t) {
    return 1;
}
int shm_unlock_file(uint8_t, uint8_t) {
    return 1;
}
[[noreturn]] void fatal_termination() {
    std::abort();
}

extern "C" int log_vreport(const char*, const char*, int, uint16_t, uint64_t, const char* format,
                           va_list args) {
    char line[2048];
    std::vsnprintf(line, sizeof line, format, args);
    return 1;
}

extern "C" int log_report(const char* file, const char* function, int line, uint16_t level,
                          uint64_t code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int taken = log_vreport(file, function, line, level, code, format, args);
    va_end(args);
    return taken;
}

namespace tqzepctl {
constexpr int kExitUsage = 2;
int usage_error(const std::string&) {
    return kExitUsage;
}
int usage_error(const char* what, const char* text) {
    return usage_error(std::string(what) + ": " + (text ? text : "(missing)"));
}
} // namespace tqzepctl
