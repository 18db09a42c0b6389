// Whether an existing mapping object under one of the area's names is the
// area's own, and taking over a shared mapping that outlived its stack.
#pragma once

#include <windows.h>

#include <accctrl.h>

#include <string>

#include "util/owner_trust.h"

#include "shm/lumoShmAccessPrvInfo.h"

// What a creator needs on an existing shared mapping to take it over: its
// owner, its DACL and a writable view.
constexpr DWORD kTakeOverAccess = READ_CONTROL | WRITE_DAC | FILE_MAP_READ | FILE_MAP_WRITE;

// An object found under one of the area's names, as judged.
enum class MappingOrigin {
    kArea,           // made by a trusted account, over this backing file
    kUntrustedOwner, // made by another account, or its owner cannot be read
    kOtherFile,      // a page-file section, or one over another file
};

struct MappingCheck {
    MappingOrigin origin = MappingOrigin::kUntrustedOwner;
    std::string owner; // the owner's SID as text, "none" or "unknown"
};

// Who owns object (a kernel object, or a file with SE_FILE_OBJECT), as a SID
// string ("none", "unknown" when it cannot be read), and whether the owner
// rule of util/owner_trust.h trusts the object (its owner and DACL, as scope
// allows). false (reported under fn) when the system cannot tell.
bool check_object_owner(const char* fn, HANDLE object, SE_OBJECT_TYPE type, bool& trusted,
                        std::string& owner_text, tq::TrustScope scope = tq::TrustScope::kProduct);

// "Mapping object has been created by an untrusted owner", "Mapping object
// does not map the backing file" (and one for the area's own).
const char* mapping_origin_text(MappingOrigin origin);

// An object of another kind than a mapping under one of the area's names
// (the mapping calls fail with ERROR_INVALID_HANDLE there): why it is not
// used, "Mapping object name is held by an event" (or "by an object of
// another type" when its kind cannot be told), and its owner's SID ("unknown"
// when it cannot be read). Such an object blocks nothing: the backing file is
// mapped without a name instead. The object is left as it is.
struct OtherKindHolder {
    std::string why;
    std::string owner;
};
OtherKindHolder describe_other_kind_holder(const char* fn, const wchar_t* name);

// Whether mapping (opened with FILE_MAP_READ, and READ_CONTROL to tell its
// owner) is the area's: its owner is trusted (util/owner_trust.h) and a view
// of it maps file. 1 with the
// verdict; 0, reported under fn, when the system cannot tell.
int check_area_mapping(const char* fn, HANDLE mapping, HANDLE file, MappingCheck& check);

// 1 when mapping is the area's by check_area_mapping over file; otherwise 0
// with the refusal reported under fn ("<origin>. owner=<SID>") and
// ERROR_ALREADY_EXISTS as the last error, or the check's own failure.
int refuse_unless_area_mapping(const char* fn, HANDLE mapping, HANDLE file);

// Takes over an existing shared mapping (a tool attached across a restart of
// the stack keeps it alive): it must be the area's by check_area_mapping over
// file and hold a whole area; then it gets the DACL of params. 1, or 0 with
// the refusal reported under fn and its reason as the last error
// (ERROR_ALREADY_EXISTS for another account's object or one over another
// file). The handle stays the caller's.
int take_over_shared_mapping(const char* fn, HANDLE mapping, HANDLE file, SecPrmSt* params);
