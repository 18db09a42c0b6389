#include "log/log_record.h"

#include <malloc.h>

#include <cstring>
#include <new>

namespace {

// Released records of up to this size go to a free list instead of the heap
// and are taken from it again by the next reports: under contention the
// process heap costs microseconds per call, a lock-free list pop or push
// tens of nanoseconds. Larger records use the heap directly.
constexpr size_t kPooledBlockSize = 256;
constexpr USHORT kMaxPooledBlocks = 4096; // at most 1 MB kept for reuse

// Zero-filled is the empty list, so the pool needs no set-up at load.
SLIST_HEADER g_freeBlocks;

void* allocateBlock(size_t size, bool& pooled) noexcept {
    pooled = size <= kPooledBlockSize;
    if (!pooled)
        return ::operator new(size, std::nothrow);
    if (SLIST_ENTRY* reused = InterlockedPopEntrySList(&g_freeBlocks))
        return reused;
    return _aligned_malloc(kPooledBlockSize, MEMORY_ALLOCATION_ALIGNMENT);
}

void releaseBlock(void* block, bool pooled) noexcept {
    if (!pooled) {
        ::operator delete(block);
    } else if (QueryDepthSList(&g_freeBlocks) < kMaxPooledBlocks) {
        InterlockedPushEntrySList(&g_freeBlocks, static_cast<SLIST_ENTRY*>(block));
    } else {
        _aligned_free(block);
    }
}

} // namespace

TQLUMOLogRecordPtr TQLUMOLogRecord::create(const Fields& fields) noexcept {
    size_t textBytes = fields.loggerName.size() + fields.file.size() + fields.function.size() +
                       fields.message.size() + kTextCount;
    bool pooled = false;
    void* block = allocateBlock(sizeof(TQLUMOLogRecord) + textBytes, pooled);
    if (!block)
        return nullptr;
    return TQLUMOLogRecordPtr(new (block) TQLUMOLogRecord(fields, pooled));
}

TQLUMOLogRecord::TQLUMOLogRecord(const Fields& fields, bool pooled) noexcept
    : time_(fields.time), line_(fields.line), level_(fields.level), code_(fields.code),
      pooled_(pooled) {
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
    bool pooled = record->pooled_;
    record->~TQLUMOLogRecord();
    releaseBlock(record, pooled);
}
