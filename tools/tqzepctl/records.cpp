#include "records.h"

#include <windows.h>

#include "numbers.h"
#include "shm/record_layout.h"

namespace tqzepctl {
namespace {

constexpr size_t kTextSize = 512; // holds the longest rendering, a 128-byte dump

} // namespace

uint64_t layout_size(unsigned record_no) {
    return shm_layout::is_valid_record(record_no)
               ? shm_layout::record_span(static_cast<uint8_t>(record_no)).payload_size
               : 4;
}

std::vector<int32_t> default_formats(uint64_t size) {
    if (size == 4 || size == 8)
        return {TQZEP_FORMAT_DECIMAL};
    return {TQZEP_FORMAT_DUMP};
}

RecordReading read_record(const Library& library, unsigned record_no, uint64_t size,
                          const std::vector<int32_t>& formats) {
    RecordReading reading;
    reading.record = record_no;
    reading.size = size;
    for (int32_t format_type : formats) {
        char text[kTextSize] = "";
        const SoftLumoIpResult* result =
            library.read(static_cast<uint8_t>(record_no), size, format_type, text, sizeof text);
        if (result->error_code != 0) {
            reading.failure = Failure{result->error_code, result->step};
            reading.renderings.clear();
            return reading;
        }
        reading.renderings.push_back(Rendering{format_type, text});
    }
    reading.ok = true;
    return reading;
}

std::string joined_text(const RecordReading& reading) {
    std::string text;
    for (const Rendering& rendering : reading.renderings) {
        if (!text.empty())
            text += ' ';
        text += rendering.text;
    }
    return text;
}

bool read_record32(const Library& library, uint8_t record_no, uint32_t& value, Failure& failure) {
    RecordReading reading = read_record(library, record_no, 4, {TQZEP_FORMAT_HEX});
    uint64_t number = 0;
    if (!reading.ok) {
        failure = reading.failure;
        return false;
    }
    if (!parse_number(reading.renderings[0].text.c_str(), UINT32_MAX, number)) {
        failure = Failure{ERROR_INVALID_DATA, TQZEP_STEP_READ};
        return false;
    }
    value = static_cast<uint32_t>(number);
    return true;
}

} // namespace tqzepctl
