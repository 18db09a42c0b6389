/*
 * Answers the library's owner query with a chosen SID for planted paths. own() stores the final
 * path of an existing file or folder, and plantedOwner resolves each file handle it is asked about
 * in the same way, so both sides compare like with like. A handle that matches nothing goes on to
 * the query that was replaced. The list is global and guarded by a lock, and the destructor
 * empties all of it.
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
    std::string sid;
};

std::mutex g_lock;
std::vector<Planted> g_planted;
tq::OwnerQuery g_real = nullptr; // the query replaced

bool finalPathOf(HANDLE handle, std::wstring& path) {
    return tq::final_path_name(handle, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS, path);
}

DWORD plantedOwner(HANDLE object, SE_OBJECT_TYPE type, tq::OwnerSid& owner) {
    std::wstring path;
    if (type == SE_FILE_OBJECT && finalPathOf(object, path)) {
        std::lock_guard<std::mutex> hold(g_lock);
        for (const Planted& planted : g_planted) {
            // TRUE ignores case, since two spellings of a Windows path can name one file.
            if (CompareStringOrdinal(path.c_str(), -1, planted.finalPath.c_str(), -1, TRUE) !=
                CSTR_EQUAL)
                continue;
            PSID sid = nullptr;
            if (!ConvertStringSidToSidA(planted.sid.c_str(), &sid))
                return GetLastError();
            // The conversion allocates the SID, so a holder takes it before either return below.
            tq::UniqueLocal sidOwner(sid);
            return owner.assign(sid) ? ERROR_SUCCESS : ERROR_INVALID_SID;
        }
    }
    return g_real(object, type, owner);
}

} // namespace

ForeignOwners::ForeignOwners() {
    g_real = tq::set_owner_query(&plantedOwner);
}

ForeignOwners::~ForeignOwners() {
    tq::set_owner_query(nullptr);
    std::lock_guard<std::mutex> hold(g_lock);
    g_planted.clear();
}

void ForeignOwners::own(const std::wstring& path, const char* sid) {
    // Without FILE_FLAG_BACKUP_SEMANTICS CreateFileW would not open a folder; reading attributes
    // is all the path lookup needs.
    tq::UniqueFile object(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    std::wstring finalPath;
    ASSERT_TRUE(object && finalPathOf(object.get(), finalPath)) << "cannot open the planted path";
    std::lock_guard<std::mutex> hold(g_lock);
    g_planted.push_back({finalPath, sid});
}

} // namespace tqtest
