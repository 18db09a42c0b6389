/*
 * Answers the library's security queries with the owner and DACL a test has planted for a path,
 * and leaves other objects to the query that was in place before. plant() stores entries under the
 * final path of the opened object; plantedSecurity resolves the handle it is given in the same
 * way, looks the path up and lays the planted parts over the real ones. The list and the replaced
 * query are shared by the whole process.
 */
#include "support/foreign_owner.h"

#include <windows.h>

#include <sddl.h>

#include <gtest/gtest.h>

#include <mutex>

#include "util/owner_trust.h"
#include "util/path_identity.h"
#include "util/win_handles.h"

namespace tqtest {
namespace {

struct Planted {
    std::wstring finalPath;
    std::string sid;  // empty: the real owner
    std::string dacl; // SDDL of a descriptor's DACL part; empty: the real DACL
};

std::mutex g_lock;
std::vector<Planted> g_planted;
tq::SecurityQuery g_real = nullptr; // the query replaced

// Planting and lookup must use the same flags, or the two names of one file would not compare
// equal.
bool finalPathOf(HANDLE handle, std::wstring& path) {
    return tq::final_path_name(handle, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS, path);
}

// The planted owner and DACL of path, if it has any; false when it has none.
bool plantedAt(const std::wstring& path, Planted& found) {
    std::lock_guard<std::mutex> hold(g_lock);
    // The first match wins, so planting a path a second time does not change its answer. The
    // comparison ignores case, as Windows file names do.
    for (const Planted& planted : g_planted)
        if (CompareStringOrdinal(path.c_str(), -1, planted.finalPath.c_str(), -1, TRUE) ==
            CSTR_EQUAL) {
            found = planted;
            return true;
        }
    return false;
}

DWORD plantedSecurity(HANDLE object, SE_OBJECT_TYPE type, tq::ObjectSecurity& security) {
    std::wstring path;
    Planted planted;
    if (type != SE_FILE_OBJECT || !finalPathOf(object, path) || !plantedAt(path, planted))
        return g_real(object, type, security);
    // The real parts where none are planted; a handle that may not read them
    // still shows what is planted, with an empty DACL.
    if (g_real(object, type, security) != ERROR_SUCCESS) {
        // Starts afresh, since the failed query may have filled in some parts. An ACL of a bare
        // header is a present DACL without entries, which grants nothing; an absent one would
        // grant everyone full access.
        security = tq::ObjectSecurity();
        security.dacl_present = true;
        security.dacl.assign(sizeof(ACL), 0);
        InitializeAcl(reinterpret_cast<PACL>(security.dacl.data()), sizeof(ACL), ACL_REVISION);
    }
    if (!planted.sid.empty()) {
        PSID sid = nullptr;
        if (!ConvertStringSidToSidA(planted.sid.c_str(), &sid))
            return GetLastError();
        tq::UniqueLocal sidOwner(sid);
        if (!security.owner.assign(sid))
            return ERROR_INVALID_SID;
    }
    if (!planted.dacl.empty()) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(
                planted.dacl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
            return GetLastError();
        tq::UniqueLocal descriptorOwner(descriptor);
        BOOL present = FALSE, defaulted = FALSE;
        PACL acl = nullptr;
        if (!GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted))
            return GetLastError();
        // A null DACL is treated like an absent one.
        security.dacl_present = present && acl != nullptr;
        security.dacl.clear();
        if (security.dacl_present) {
            const BYTE* bytes = reinterpret_cast<const BYTE*>(acl);
            // AclSize covers the header and all entries, so the copy stays whole once the
            // descriptor is freed.
            security.dacl.assign(bytes, bytes + acl->AclSize);
        }
    }
    return ERROR_SUCCESS;
}

} // namespace

ForeignOwners::ForeignOwners() {
    // Keeps the previous query for plantedSecurity to call. Only one ForeignOwners may live at a
    // time: a second would get plantedSecurity itself here, which would then call itself without
    // end.
    g_real = tq::set_security_query(&plantedSecurity);
}

ForeignOwners::~ForeignOwners() {
    tq::set_security_query(nullptr);
    std::lock_guard<std::mutex> hold(g_lock);
    g_planted.clear();
}

void ForeignOwners::own(const std::wstring& path, const char* sid) {
    // A null sid becomes an empty one, which keeps the real owner.
    plant(path, sid ? sid : "", "");
}

void ForeignOwners::grant(const std::wstring& path, const char* sid, const char* dacl) {
    plant(path, sid, dacl);
}

void ForeignOwners::plant(const std::wstring& path, const std::string& sid,
                          const std::string& dacl) {
    // Backup semantics are needed to open a folder. Asking for attributes only, with full sharing,
    // gets along with handles others hold.
    tq::UniqueFile object(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    std::wstring finalPath;
    // On failure this returns from plant() alone: nothing is planted, the test is marked failed,
    // and the caller goes on.
    ASSERT_TRUE(object && finalPathOf(object.get(), finalPath)) << "cannot open the planted path";
    std::lock_guard<std::mutex> hold(g_lock);
    g_planted.push_back({finalPath, sid, dacl});
}

} // namespace tqtest
