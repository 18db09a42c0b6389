// The product revision: the first line of the installed revision file, up to
// its first 'T' (what follows is the build date).
#include <cstdio>
#include <cstring>
#include <memory>

#include "api/product_paths.h"
#include "api/result_records.h"

using namespace tqzep_api;

namespace {

constexpr size_t kLineSize = 512;
// From this file length on, the line read keeps one byte less.
constexpr long kLongFileLength = 512;
constexpr char kDateMark = 'T';

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using UniqueCFile = std::unique_ptr<FILE, FileCloser>;

// The file's length, or -1 when it cannot be told; the file is read from its
// start afterwards.
long file_length(FILE* file) {
    long length = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        length = std::ftell(file);
    if (std::fseek(file, 0, SEEK_SET) != 0)
        return -1;
    return length;
}

} // namespace

extern "C" RevisionResult* GetRevisionInformation(char* text, uint64_t text_size) {
    RevisionResult* result = begin_revision_result();
    if (text == nullptr || text_size == 0) {
        result->error_code = TQZEP_ERR_NO_BUFFER;
        return result;
    }
    char path[kProductPathSize];
    if (DWORD error = build_product_path(kRevisionVariable, kRevisionRelativePath, path)) {
        result->step = TQZEP_STEP_ENVIRONMENT_NOT_READ;
        result->error_code = error;
        return result;
    }
    FILE* opened = nullptr;
    if (errno_t error = fopen_s(&opened, path, "r")) {
        result->step = TQZEP_STEP_REVISION_FILE_NOT_OPENED;
        result->error_code = static_cast<uint64_t>(error);
        return result;
    }
    UniqueCFile file(opened);

    // The line buffer's usable bytes, terminator included; the caller's buffer
    // cuts the line when it is smaller than that.
    const size_t capacity = file_length(file.get()) >= kLongFileLength ? kLineSize - 1 : kLineSize;
    char line[kLineSize] = {};
    if (std::fgets(line, static_cast<int>(capacity), file.get()) == nullptr)
        std::memset(line, 0, sizeof line); // end of file at once, or a read error
    file.reset();
    if (text_size < capacity)
        line[text_size - 1] = '\0';

    // Search only the line as cut, so a mark beyond the caller's buffer is never used.
    const char* mark = std::strchr(line, kDateMark);
    std::memcpy(text, line, std::strlen(line) + 1); // fits: cut to text_size - 1 above
    if (mark != nullptr)
        text[mark - line] = '\0';
    else
        text[text_size - 1] = '\0';
    return result;
}
