// The rendering of a payload read from the area as the text a tool asked for:
// any format number, payload size and text buffer size (from 1 byte). The
// payload and the text are exact heap blocks; a rendered text always ends
// within its buffer, and an unknown format leaves the buffer untouched.
#include <cstdint>
#include <cstring>
#include <memory>

#include "api/value_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kPrefix = 3;
    if (size < kPrefix)
        return 0;
    const int32_t format_type = static_cast<int8_t>(data[0]);                      // -128 to 127
    const size_t text_size = 1 + static_cast<size_t>(data[1]) * 2 + (data[2] & 1); // 1 to 512
    const size_t payload_size = size - kPrefix;
    std::unique_ptr<uint8_t[]> payload(new uint8_t[payload_size == 0 ? 1 : payload_size]);
    std::memcpy(payload.get(), data + kPrefix, payload_size);
    std::unique_ptr<char[]> text(new char[text_size]);
    std::memset(text.get(), 'x', text_size);

    if (tqzep_api::format_value(format_type, payload.get(), payload_size, text.get(), text_size)) {
        if (std::memchr(text.get(), '\0', text_size) == nullptr)
            __builtin_trap();
    } else {
        for (size_t i = 0; i < text_size; ++i)
            if (text[i] != 'x')
                __builtin_trap();
    }
    return 0;
}
