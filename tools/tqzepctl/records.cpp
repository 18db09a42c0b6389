/*
 * Reads a record through the library once for each requested format and turns the texts it gets
 * back into what the commands show. read_record builds a reading, and joined_text and
 * record_number then work from it without another library call. rendering_refusal can turn a
 * format down from the record size alone, by the same has_rendering test that marks a missing
 * value in joined_text. No state is kept between calls.
 */
#include "records.h"

#include <windows.h>

#include "numbers.h"
#include "options.h"
#include "problems.h"
#include "shm/record_layout.h"

namespace tqzepctl {
namespace {

constexpr size_t kTextSize = 512;              // holds the longest rendering, a 128-byte dump
constexpr int64_t kJsonExactLimit = 1LL << 53; // integers a JSON number holds exactly

bool is_number_size(uint64_t size) {
    return size == 4 || size == 8;
}

// The little-endian bytes of a dump as an unsigned number.
bool dump_value(const std::string& dump, uint64_t& value) {
    // Two hex digits stand for a byte, so 8 or 16 characters mean 4 or 8 bytes. Any other length
    // is refused with value untouched.
    if (dump.size() != 8 && dump.size() != 16)
        return false;
    value = 0;
    // The last byte is the most significant, so the pairs are taken from the end: "2a000000" goes
    // through 00, 00, 00 and 2a and gives 42.
    for (size_t i = dump.size(); i >= 2; i -= 2) {
        uint64_t byte = 0;
        if (!parse_number(("0x" + dump.substr(i - 2, 2)).c_str(), 0xFF, byte))
            return false;
        value = (value << 8) | byte;
    }
    return true;
}

} // namespace

uint64_t layout_size(unsigned record_no) {
    // The cast keeps the low 8 bits, so the caller has to stay in range: 256 would be looked up as
    // record 0.
    return shm_layout::record_span(static_cast<uint8_t>(record_no)).payload_size;
}

std::vector<int32_t> default_formats(uint64_t size) {
    if (is_number_size(size))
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
            reading.failure = Failure{result->error_code, result->step, std::string()};
            // The problem text is worked out from the failure itself, so its code and step have to
            // be set first.
            reading.failure.problem = read_problem(record_no, size, result->value, reading.failure);
            // Formats read before the failing one are dropped, so a failed reading never holds
            // part of its renderings.
            reading.renderings.clear();
            return reading;
        }
        reading.renderings.push_back(Rendering{format_type, text});
    }
    reading.ok = true;
    return reading;
}

bool has_rendering(uint64_t size, int32_t format_type) {
    return format_type == TQZEP_FORMAT_DUMP || is_number_size(size);
}

bool rendering_missing(const RecordReading& reading, const Rendering& rendering) {
    // Both tests are needed: an empty text for a 4- or 8-byte record does not count as missing,
    // and joined_text shows it as it is.
    return rendering.text.empty() && !has_rendering(reading.size, rendering.format_type);
}

std::string missing_rendering_text(unsigned record, uint64_t size, int32_t format_type) {
    return std::string("no ") + format_long_name(format_type) + " value: record " +
           std::to_string(record) + " is a " + std::to_string(size) +
           "-byte block (--format dump shows it)";
}

std::string rendering_refusal(unsigned record, uint64_t size, const std::vector<int32_t>& formats) {
    for (int32_t format_type : formats)
        if (!has_rendering(size, format_type))
            return missing_rendering_text(record, size, format_type);
    return std::string();
}

std::string joined_text(const RecordReading& reading) {
    const bool labelled = reading.renderings.size() > 1;
    std::string text;
    for (const Rendering& rendering : reading.renderings) {
        if (!text.empty())
            text += ' ';
        if (labelled)
            text += std::string(format_name(rendering.format_type)) + ": ";
        text += rendering_missing(reading, rendering)
                    ? "[no " + std::string(format_name(rendering.format_type)) + " value]"
                    : rendering.text;
    }
    return text;
}

bool record_number(const RecordReading& reading, int64_t& number) {
    if (!reading.ok || !is_number_size(reading.size))
        return false;
    for (const Rendering& rendering : reading.renderings) {
        uint64_t value = 0;
        bool got = false;
        switch (rendering.format_type) {
        case TQZEP_FORMAT_DECIMAL:
            if (!rendering.text.empty() && rendering.text[0] == '-') {
                // Only a 4-byte record is signed: at least -2147483648.
                got = parse_number(rendering.text.c_str() + 1, 2147483648u, value);
                if (got) {
                    // Widened to 64 bits before the sign is applied, so 2147483648 becomes
                    // -2147483648 without overflow.
                    number = -static_cast<int64_t>(value);
                    return true;
                }
            } else {
                got = parse_number(rendering.text.c_str(), UINT64_MAX, value);
            }
            break;
        case TQZEP_FORMAT_HEX:
            got = parse_number(rendering.text.c_str(), UINT64_MAX, value);
            break;
        case TQZEP_FORMAT_DUMP:
            got = dump_value(rendering.text, value);
            break;
        default:
            break;
        }
        if (!got)
            continue;
        if (reading.size == 4) {
            // Hex and dump give the raw bits, so the sign is put back here: 0xffffffff is
            // 4294967295 and becomes -1.
            number = static_cast<int32_t>(static_cast<uint32_t>(value));
            return true;
        }
        // The limit itself still passes: 9007199254740992 is returned, 9007199254740993 is not. A
        // value past it ends the search instead of trying the next rendering.
        if (value > static_cast<uint64_t>(kJsonExactLimit))
            return false;
        number = static_cast<int64_t>(value);
        return true;
    }
    return false;
}

StateValue read_state(const Library& library, uint8_t record_no) {
    StateValue state;
    // One format is asked for, so a successful reading has exactly one rendering and renderings[0]
    // below exists.
    RecordReading reading = read_record(library, record_no, 4, {TQZEP_FORMAT_HEX});
    uint64_t number = 0;
    if (!reading.ok) {
        state.failure = reading.failure;
        return state;
    }
    if (!parse_number(reading.renderings[0].text.c_str(), UINT32_MAX, number)) {
        state.failure = Failure{ERROR_INVALID_DATA, TQZEP_STEP_READ,
                                "record " + std::to_string(record_no) + " is not a number"};
        return state;
    }
    state.value = static_cast<uint32_t>(number);
    state.ok = true;
    return state;
}

} // namespace tqzepctl
