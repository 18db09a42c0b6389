#include "shm/named_mapping.h"

NamedMapping create_named_mapping(HANDLE file, SECURITY_ATTRIBUTES* sa, DWORD protect,
                                  const wchar_t* name, DWORD open_access, DWORD size) {
    NamedMapping mapping;
    mapping.handle.reset(CreateFileMappingW(file, sa, protect, 0, size, name));
    DWORD error = GetLastError();
    if (mapping.handle) {
        mapping.existed = error == ERROR_ALREADY_EXISTS;
        return mapping;
    }
    if (error != ERROR_ACCESS_DENIED)
        return mapping;
    // Creating an existing object asks for every right on it (write-owner and
    // query among them), more than its DACL may grant: open just what is needed.
    mapping.handle.reset(OpenFileMappingW(open_access, FALSE, name));
    if (!mapping.handle) {
        SetLastError(error); // the creation's refusal is the reason, not the open's
        return mapping;
    }
    mapping.existed = true;
    SetLastError(ERROR_ALREADY_EXISTS);
    return mapping;
}
