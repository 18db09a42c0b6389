/*
 * Puts a recording function in place of the library's folder creation, which notes the path and
 * security descriptor of each request and then calls CreateDirectoryW. The notes go to one list
 * for the whole process, emptied when a FolderCreations ends. They show what was asked for, so a
 * creation that fails is listed too.
 */
#include "support/folder_creations.h"

#include <windows.h>

#include <sddl.h>

#include <cstdio>
#include <mutex>

#include "util/path_identity.h"
#include "util/win_handles.h"

namespace tqtest {
namespace {

std::mutex g_lock;
std::vector<CreatedFolder> g_made;

CreatedFolder recorded(LPCWSTR path, LPSECURITY_ATTRIBUTES security) {
    CreatedFolder folder;
    folder.path = path;
    if (security == nullptr || security->lpSecurityDescriptor == nullptr)
        return folder;
    PSECURITY_DESCRIPTOR descriptor = security->lpSecurityDescriptor;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    folder.isProtected = (control & SE_DACL_PROTECTED) != 0;
    BOOL present = FALSE, defaulted = FALSE;
    PACL acl = nullptr;
    // A missing or null DACL leaves aces empty, as a DACL without entries does.
    if (!GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted) || !present || !acl)
        return folder;
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(acl, i, &entry))
            break;
        // Deny entries share this layout. The SID lies inside the entry and begins at SidStart, so
        // that field's address is the SID's.
        const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        LPSTR sid = nullptr;
        ConvertSidToStringSidA(const_cast<DWORD*>(&ace->SidStart), &sid);
        tq::UniqueLocal sidOwner(sid);
        char text[128];
        snprintf(text, sizeof text, "%u 0x%08lX %s", ace->Header.AceFlags,
                 static_cast<unsigned long>(ace->Mask), sid ? sid : "?");
        folder.aces.push_back(text);
    }
    return folder;
}

BOOL WINAPI recordingCreation(LPCWSTR path, LPSECURITY_ATTRIBUTES security) {
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_made.push_back(recorded(path, security));
    }
    // Called last, so that its result and last-error value reach the caller undisturbed by the
    // recording.
    return CreateDirectoryW(path, security);
}

} // namespace

FolderCreations::FolderCreations() {
    tq::set_folder_creation(&recordingCreation);
}

FolderCreations::~FolderCreations() {
    tq::set_folder_creation(nullptr);
    std::lock_guard<std::mutex> hold(g_lock);
    g_made.clear();
}

std::vector<CreatedFolder> FolderCreations::folders() const {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_made;
}

} // namespace tqtest
