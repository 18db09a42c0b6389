#include "shm/attachment_state.h"

ShmAttachment g_shm;

void fill_record_table() {
    for (unsigned n = 0; n < shm_layout::kRecordCount; ++n) {
        shm_layout::RecordSpan span = shm_layout::record_span(static_cast<uint8_t>(n));
        g_shm.record_table[n] = {g_shm.shm_base + span.offset, span.payload_size};
    }
}
