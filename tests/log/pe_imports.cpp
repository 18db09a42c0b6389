/*
 * Reads a 64-bit PE file whole into memory and lists the DLL names in its import and delay-load
 * directories, without loading it. readPeImports checks the headers first, then walks each
 * directory's descriptors and turns their relative virtual addresses into file offsets through the
 * section table. Pointers handed out by Image point into its buffer, so they hold only while the
 * Image lives.
 */
#include "pe_imports.h"

#include <windows.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace tqtest {
namespace {

class Image {
  public:
    explicit Image(const std::wstring& path) {
        std::ifstream in(path.c_str(), std::ios::binary);
        // A file that cannot be opened leaves the buffer empty; headers() then returns null and
        // the result keeps read false.
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    template <typename T> const T* at(size_t offset) const {
        // The whole T must fit: a 63-byte file has no 64-byte DOS header at offset 0.
        return offset + sizeof(T) <= bytes_.size()
                   ? reinterpret_cast<const T*>(bytes_.data() + offset)
                   : nullptr;
    }

    // The NT headers of a 64-bit image, or null.
    const IMAGE_NT_HEADERS64* headers() const {
        const auto* dos = at<IMAGE_DOS_HEADER>(0);
        if (!dos || dos->e_magic != IMAGE_DOS_SIGNATURE)
            return nullptr;
        const auto* nt = at<IMAGE_NT_HEADERS64>(static_cast<size_t>(dos->e_lfanew));
        if (!nt || nt->Signature != IMAGE_NT_SIGNATURE ||
            nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
            return nullptr;
        return nt;
    }

    // File offset of a relative virtual address, through the section table.
    bool offsetOf(DWORD rva, size_t& offset) const {
        // Not checked for null here: call this only after headers() has returned non-null.
        const IMAGE_NT_HEADERS64* nt = headers();
        const auto* dos = at<IMAGE_DOS_HEADER>(0);
        // The section table starts where the optional header ends, by the size the file states,
        // not by sizeof.
        size_t first = static_cast<size_t>(dos->e_lfanew) +
                       offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                       nt->FileHeader.SizeOfOptionalHeader;
        for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
            const auto* section =
                at<IMAGE_SECTION_HEADER>(first + i * sizeof(IMAGE_SECTION_HEADER));
            if (!section)
                return false;
            DWORD size = std::max(section->Misc.VirtualSize, section->SizeOfRawData);
            if (rva >= section->VirtualAddress && rva < section->VirtualAddress + size) {
                // With a section at address 0x2000 and raw data at 0x600, rva 0x2010 gives offset
                // 0x610.
                offset = section->PointerToRawData + (rva - section->VirtualAddress);
                return true;
            }
        }
        return false;
    }

    std::string textAt(DWORD rva) const {
        size_t offset = 0;
        if (!offsetOf(rva, offset) || offset >= bytes_.size())
            return "";
        const char* text = bytes_.data() + offset;
        // The buffer has no terminator of its own, so the length is capped at the end of the file.
        return std::string(text, strnlen(text, bytes_.size() - offset));
    }

  private:
    std::vector<char> bytes_;
};

// Each entry of a table of descriptors that ends in an all-zero one.
template <typename Descriptor, typename Visit>
void forEachDescriptor(const Image& image, DWORD rva, Visit visit) {
    size_t offset = 0;
    if (rva == 0 || !image.offsetOf(rva, offset))
        return;
    static const Descriptor zero{};
    // The walk also ends where the next descriptor would run past the end of the file.
    for (const Descriptor* d;
         (d = image.at<Descriptor>(offset)) && std::memcmp(d, &zero, sizeof zero);
         offset += sizeof(Descriptor))
        visit(*d);
}

} // namespace

PeImports readPeImports(const std::wstring& path) {
    PeImports imports;
    Image image(path);
    const IMAGE_NT_HEADERS64* nt = image.headers();
    if (!nt)
        return imports;
    const IMAGE_DATA_DIRECTORY* directories = nt->OptionalHeader.DataDirectory;
    forEachDescriptor<IMAGE_IMPORT_DESCRIPTOR>(
        image, directories[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress,
        [&](const IMAGE_IMPORT_DESCRIPTOR& d) { imports.atLoad.push_back(image.textAt(d.Name)); });
    // The cast below keeps the low 32 bits: with base 0x140000000, a stored 0x40003000 gives
    // 0x3000.
    const ULONGLONG imageBase = nt->OptionalHeader.ImageBase;
    forEachDescriptor<IMAGE_DELAYLOAD_DESCRIPTOR>(
        image, directories[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT].VirtualAddress,
        [&](const IMAGE_DELAYLOAD_DESCRIPTOR& d) {
            // Older linkers wrote addresses instead of relative ones (attribute bit 0 clear).
            DWORD name =
                d.Attributes.RvaBased ? d.DllNameRVA : static_cast<DWORD>(d.DllNameRVA - imageBase);
            imports.delayed.push_back(image.textAt(name));
        });
    // Set even when both lists are empty: it tells that the headers were recognised, not that
    // imports were found.
    imports.read = true;
    return imports;
}

} // namespace tqtest
