#include "log/log_record.h"

#include <cstring>
#include <new>

TQLUMOLogRecordPtr TQLUMOLogRecord::create(const Fields& fields) noexcept {
    size_t textBytes = fields.loggerName.size() + fields.file.size() + fields.function.size() +
                       fields.message.size() + kTextCount;
    void* block = ::operator new(sizeof(TQLUMOLogRecord) + textBytes, std::nothrow);
    if (!block) return nullptr;
    return TQLUMOLogRecordPtr(new (block) TQLUMOLogRecord(fields));
}

TQLUMOLogRecord::TQLUMOLogRecord(const Fields& fields) noexcept
    : time_(fields.time), line_(fields.line), level_(fields.level), code_(fields.code) {
    const std::string_view texts[kTextCount] = {fields.loggerName, fields.file, fields.function,
                                                fields.message};
    char* out = chars();
    uint32_t offset = 0;
    for (int i = 0; i < kTextCount; ++i) {
        offsets_[i] = offset;
        lengths_[i] = static_cast<uint32_t>(texts[i].size());
        std::memcpy(out + offset, texts[i].data(), texts[i].size());
        out[offset + texts[i].size()] = '\0';
        offset += lengths_[i] + 1;
    }
}

void TQLUMOLogRecordDeleter::operator()(TQLUMOLogRecord* record) const noexcept {
    record->~TQLUMOLogRecord();
    ::operator delete(record);
}
