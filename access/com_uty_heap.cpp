// CComUty: zero-filled blocks of the process heap held in caller-owned slots.
#include "access/com_uty.h"

#include "access/inst_logger.h"

namespace {

constexpr wchar_t kInstLogSource[] = L"ComUty";

HANDLE processHeap() {
    HANDLE heap = GetProcessHeap();
    if (!heap) {
        const DWORD error = GetLastError();
        INST_LOG(inst_log::kError, L"GetProcessHeap() failed  (%ls)",
                 CInstLogger::getErrorMessage(error).c_str());
    }
    return heap;
}

} // namespace

bool CComUty::heapAllock(uint32_t uSize, void** ppBlock) {
    if (!ppBlock)
        return false;
    heapFree(ppBlock);
    HANDLE heap = processHeap();
    if (!heap)
        return false;
    *ppBlock = HeapAlloc(heap, HEAP_ZERO_MEMORY, uSize);
    if (!*ppBlock) {
        const DWORD error = GetLastError();
        INST_LOG(inst_log::kError, L"HeapAlloc(%u) err! (%ls)", uSize,
                 CInstLogger::getErrorMessage(error).c_str());
        return false;
    }
    return true;
}

bool CComUty::heapFree(void** ppBlock) {
    if (!ppBlock)
        return false;
    if (!*ppBlock)
        return true;
    HANDLE heap = processHeap();
    if (!heap)
        return false;
    if (!HeapFree(heap, 0, *ppBlock)) {
        const DWORD error = GetLastError();
        INST_LOG(inst_log::kError, L"HeapFree() failed! (%ls)",
                 CInstLogger::getErrorMessage(error).c_str());
        return false;
    }
    *ppBlock = nullptr;
    return true;
}
