#include "log/log_record.h"

#include <malloc.h>

#include <atomic>
#include <cstring>
#include <new>

namespace {

// Records of up to kPooledBlockSize bytes come from a pool that can hold a
// record for every place in the queue: a full backlog costs a pop from the
// free list, not a heap allocation (hundreds of nanoseconds, and contended
// by the writer's frees). Blocks are carved from slabs as the pool grows and
// stay the pool's for the life of the process; larger records, and any
// beyond the pool's capacity, use the heap.
constexpr size_t kPooledBlockSize = 256;
constexpr size_t kBlocksPerSlab = 64;
constexpr size_t kFirstPoolCapacity = 4096;

struct RecordPool {
    // Zero-filled is the empty list, so the pool needs no set-up at load.
    SLIST_HEADER freeBlocks;
    alignas(64) std::atomic<size_t> carved{0}; // blocks made so far, slabs only
    std::atomic<size_t> capacity{kFirstPoolCapacity};
};
RecordPool g_pool;

// Pushes a chain in one step where the system has the call (Windows 8 and
// later, looked up once); block by block elsewhere.
using PushListFn = PSLIST_ENTRY(WINAPI*)(PSLIST_HEADER, PSLIST_ENTRY, PSLIST_ENTRY, ULONG);

PushListFn lookUpPushList() noexcept {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    return kernel ? reinterpret_cast<PushListFn>(reinterpret_cast<void*>(
                        GetProcAddress(kernel, "InterlockedPushListSListEx")))
                  : nullptr;
}

void pushChain(SLIST_ENTRY* first, SLIST_ENTRY* last, ULONG count) noexcept {
    static const PushListFn pushList = lookUpPushList();
    if (pushList) {
        pushList(&g_pool.freeBlocks, first, last, count);
        return;
    }
    for (SLIST_ENTRY* entry = first; count-- > 0;) {
        SLIST_ENTRY* next = entry->Next;
        InterlockedPushEntrySList(&g_pool.freeBlocks, entry);
        entry = next;
    }
}

SLIST_ENTRY* blockAt(char* slab, size_t index) {
    return reinterpret_cast<SLIST_ENTRY*>(slab + index * kPooledBlockSize);
}

// One slab: its first block for the caller, the rest onto the free list in
// one push. Null when the pool is at its capacity or memory runs out.
void* carveSlab() noexcept {
    if (g_pool.carved.fetch_add(kBlocksPerSlab) + kBlocksPerSlab >
        g_pool.capacity.load(std::memory_order_relaxed)) {
        g_pool.carved.fetch_sub(kBlocksPerSlab);
        return nullptr;
    }
    // Cache-line aligned, so no two records share a line.
    auto* slab = static_cast<char*>(_aligned_malloc(kBlocksPerSlab * kPooledBlockSize, 64));
    if (!slab) {
        g_pool.carved.fetch_sub(kBlocksPerSlab);
        return nullptr;
    }
    for (size_t i = 1; i + 1 < kBlocksPerSlab; ++i)
        blockAt(slab, i)->Next = blockAt(slab, i + 1);
    pushChain(blockAt(slab, 1), blockAt(slab, kBlocksPerSlab - 1), kBlocksPerSlab - 1);
    return slab;
}

void* allocateBlock(size_t size, bool& pooled) noexcept {
    pooled = size <= kPooledBlockSize;
    if (pooled) {
        if (SLIST_ENTRY* reused = InterlockedPopEntrySList(&g_pool.freeBlocks))
            return reused;
        if (void* carved = carveSlab())
            return carved;
        pooled = false;
    }
    return ::operator new(size, std::nothrow);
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
    TQLUMOLogRecord::releaseAll(&record, 1);
}

void TQLUMOLogRecord::releaseAll(TQLUMOLogRecord* const* records, size_t count) noexcept {
    // Pooled blocks go back as one chain: one touch of the shared list head
    // for the whole batch, however many the writer has written.
    SLIST_ENTRY* first = nullptr;
    SLIST_ENTRY* last = nullptr;
    ULONG chained = 0;
    for (size_t i = 0; i < count; ++i) {
        TQLUMOLogRecord* record = records[i];
        bool pooled = record->pooled_;
        record->~TQLUMOLogRecord();
        if (!pooled) {
            ::operator delete(record);
            continue;
        }
        auto* entry = reinterpret_cast<SLIST_ENTRY*>(record);
        entry->Next = first;
        first = entry;
        if (!last)
            last = entry;
        ++chained;
    }
    if (chained)
        pushChain(first, last, chained);
}

void TQLUMOLogRecord::reservePool(size_t records) noexcept {
    size_t capacity = g_pool.capacity.load();
    while (capacity < records && !g_pool.capacity.compare_exchange_weak(capacity, records)) {
    }
}
