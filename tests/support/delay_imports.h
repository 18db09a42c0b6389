// The delay imports of a mapped image, read from the delay import directory
// of its PE header as a Windows program reads them.
#pragma once

#include <windows.h>

#include <delayimp.h>

#include <map>
#include <string>
#include <vector>

namespace tqtest {

// DLL name as the table spells it ("USER32.dll") -> its functions in table
// order ("#<n>" for one imported by ordinal). Empty when the directory is.
inline std::map<std::string, std::vector<std::string>> delayImportsOf(const BYTE* base) {
    std::map<std::string, std::vector<std::string>> imports;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT];
    if (directory.VirtualAddress == 0)
        return imports;
    for (const auto* descriptor =
             reinterpret_cast<const ImgDelayDescr*>(base + directory.VirtualAddress);
         descriptor->rvaDLLName != 0; ++descriptor) {
        std::vector<std::string>& functions =
            imports[reinterpret_cast<const char*>(base + descriptor->rvaDLLName)];
        for (const auto* thunk =
                 reinterpret_cast<const IMAGE_THUNK_DATA64*>(base + descriptor->rvaINT);
             thunk->u1.AddressOfData != 0; ++thunk) {
            if (IMAGE_SNAP_BY_ORDINAL64(thunk->u1.Ordinal)) {
                functions.push_back("#" + std::to_string(IMAGE_ORDINAL64(thunk->u1.Ordinal)));
                continue;
            }
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(
                base + static_cast<DWORD>(thunk->u1.AddressOfData));
            functions.emplace_back(reinterpret_cast<const char*>(byName->Name));
        }
    }
    return imports;
}

} // namespace tqtest
