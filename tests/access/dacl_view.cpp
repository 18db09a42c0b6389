#include "dacl_view.h"

#include <aclapi.h>
#include <sddl.h>

#include "support/sandbox.h"
#include "util/win_handles.h"

namespace tqtest {

namespace {

std::wstring sidString(PSID sid) {
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text))
        return L"?";
    tq::UniqueLocal owner(text);
    return text;
}

} // namespace

DaclView daclOf(PSECURITY_DESCRIPTOR descriptor) {
    DaclView view;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!descriptor || !GetSecurityDescriptorControl(descriptor, &control, &revision))
        return view;
    view.isProtected = (control & SE_DACL_PROTECTED) != 0;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL acl = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted))
        return view;
    view.present = present && acl;
    if (!view.present)
        return view;
    view.aclSize = acl->AclSize;
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(acl, i, &ace))
            break;
        const auto* allowedAce = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        view.aces.push_back({allowedAce->Header.AceType, allowedAce->Header.AceFlags,
                             allowedAce->Mask,
                             sidString(const_cast<DWORD*>(&allowedAce->SidStart))});
    }
    return view;
}

std::vector<BYTE> usedDaclBytes(PSECURITY_DESCRIPTOR descriptor) {
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL acl = nullptr;
    if (!descriptor || !GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted) ||
        !present || !acl)
        return {};
    size_t used = sizeof(ACL);
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(acl, i, &ace))
            return {};
        used = static_cast<size_t>(static_cast<const BYTE*>(ace) - reinterpret_cast<BYTE*>(acl)) +
               static_cast<const ACE_HEADER*>(ace)->AceSize;
    }
    const BYTE* bytes = reinterpret_cast<const BYTE*>(acl);
    return std::vector<BYTE>(bytes, bytes + used);
}

std::vector<BYTE> kernelObjectDaclBytes(HANDLE object) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                        nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return {};
    tq::UniqueLocal owner(descriptor);
    return usedDaclBytes(descriptor);
}

DaclView mappingDacl(const wchar_t* name) {
    tq::UniqueHandle mapping(OpenFileMappingW(READ_CONTROL, FALSE, name));
    EXPECT_TRUE(static_cast<bool>(mapping)) << "no mapping object: " << GetLastError();
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!mapping || GetSecurityInfo(mapping.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, nullptr, nullptr, &descriptor) != 0)
        return DaclView{};
    tq::UniqueLocal owner(descriptor);
    return daclOf(descriptor);
}

namespace {

void appendLittleEndian(std::vector<BYTE>& out, DWORD value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<BYTE>(value >> (8 * i)));
}

} // namespace

std::vector<BYTE> aclHeaderBytes(WORD aclSize, WORD aceCount) {
    std::vector<BYTE> out = {2, 0}; // revision, padding
    appendLittleEndian(out, aclSize, 2);
    appendLittleEndian(out, aceCount, 2);
    appendLittleEndian(out, 0, 2);
    return out;
}

std::vector<BYTE> allowedAceBytes(BYTE flags, DWORD mask, const std::vector<BYTE>& sid) {
    std::vector<BYTE> out = {ACCESS_ALLOWED_ACE_TYPE, flags};
    appendLittleEndian(out, static_cast<DWORD>(8 + sid.size()), 2);
    appendLittleEndian(out, mask, 4);
    out.insert(out.end(), sid.begin(), sid.end());
    return out;
}

std::vector<BYTE> fileDaclBytes(const std::wstring& path) {
    DWORD needed = 0;
    GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
    std::vector<BYTE> bytes(needed);
    if (needed == 0 ||
        !GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, bytes.data(), needed, &needed))
        bytes.clear();
    return bytes;
}

DaclView fileDacl(const std::wstring& path) {
    std::vector<BYTE> bytes = fileDaclBytes(path);
    return bytes.empty() ? DaclView{} : daclOf(bytes.data());
}

bool writeFileDacl(const std::wstring& path, const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor,
                                                              nullptr))
        return false;
    tq::UniqueLocal owner(descriptor);
    return SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, descriptor) != FALSE;
}

DaclView keyDacl(HKEY top, const std::wstring& subKey) {
    tq::UniqueRegKey key;
    if (RegOpenKeyExW(top, subKey.c_str(), 0, READ_CONTROL, key.put()) != ERROR_SUCCESS)
        return {};
    DWORD size = 0;
    RegGetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, nullptr, &size);
    std::vector<BYTE> bytes(size);
    if (size == 0 || RegGetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, bytes.data(), &size) !=
                         ERROR_SUCCESS)
        return {};
    return daclOf(bytes.data());
}

std::wstring accountSid(const wchar_t* account) {
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof sid;
    wchar_t domain[256];
    DWORD domainSize = 256;
    SID_NAME_USE use;
    if (!LookupAccountNameW(nullptr, account, sid, &sidSize, domain, &domainSize, &use))
        return L"";
    return sidString(sid);
}

std::wstring processUserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return L"";
    tq::UniqueHandle owner(token);
    alignas(TOKEN_USER) BYTE user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    if (!GetTokenInformation(token, TokenUser, user, sizeof user, &size))
        return L"";
    return sidString(reinterpret_cast<TOKEN_USER*>(user)->User.Sid);
}

std::string describe(const DaclView& view) {
    std::string text = std::string("present=") + (view.present ? "1" : "0") +
                       " protected=" + (view.isProtected ? "1" : "0") +
                       " size=" + std::to_string(view.aclSize);
    for (const AceView& ace : view.aces) {
        char line[160];
        snprintf(line, sizeof line, "\n  type %u flags %u mask 0x%08lx %s", ace.type, ace.flags,
                 static_cast<unsigned long>(ace.mask), narrow(ace.sid).c_str());
        text += line;
    }
    return text;
}

AceView allowed(const wchar_t* sid, DWORD mask) {
    return {ACCESS_ALLOWED_ACE_TYPE, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, mask, sid};
}

FileSecurityRecorder* FileSecurityRecorder::active_ = nullptr;

FileSecurityRecorder::FileSecurityRecorder() {
    active_ = this;
    previous_ = CSecurityDACL::setFileSecurityFunction(&FileSecurityRecorder::record);
    previousHandle_ = CSecurityDACL::setHandleSecurityFunction(&FileSecurityRecorder::recordHandle);
}

FileSecurityRecorder::~FileSecurityRecorder() {
    CSecurityDACL::setFileSecurityFunction(previous_);
    CSecurityDACL::setHandleSecurityFunction(previousHandle_);
    active_ = nullptr;
}

DaclView FileSecurityRecorder::Write::dacl() const {
    return descriptor.empty() ? DaclView{} : daclOf(const_cast<BYTE*>(descriptor.data()));
}

bool FileSecurityRecorder::keep(const std::wstring& path, SECURITY_INFORMATION information,
                                PSECURITY_DESCRIPTOR descriptor) {
    if (active_) {
        if (active_->look_)
            active_->look_();
        Write write{path, information, {}};
        DWORD size = 0;
        MakeSelfRelativeSD(descriptor, nullptr, &size);
        write.descriptor.resize(size);
        if (size == 0 || !MakeSelfRelativeSD(descriptor, write.descriptor.data(), &size))
            write.descriptor.clear();
        active_->writes_.push_back(std::move(write));
        if (active_->failure_) {
            SetLastError(active_->failure_);
            return false;
        }
    }
    return true;
}

BOOL WINAPI FileSecurityRecorder::record(LPCWSTR path, SECURITY_INFORMATION information,
                                         PSECURITY_DESCRIPTOR descriptor) {
    return keep(path ? path : L"", information, descriptor) &&
           SetFileSecurityW(path, information, descriptor);
}

BOOL WINAPI FileSecurityRecorder::recordHandle(HANDLE object, SECURITY_INFORMATION information,
                                               PSECURITY_DESCRIPTOR descriptor) {
    std::wstring path(MAX_PATH, L'\0');
    DWORD chars = GetFinalPathNameByHandleW(object, path.data(), MAX_PATH,
                                            FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    path.resize(chars < MAX_PATH ? chars : 0);
    if (path.compare(0, 4, L"\\\\?\\") == 0)
        path.erase(0, 4);
    return keep(path, information, descriptor) &&
           SetKernelObjectSecurity(object, information, descriptor);
}

size_t processHeapBusyBlocks() {
    HANDLE heap = GetProcessHeap();
    size_t busy = 0;
    if (!HeapLock(heap))
        return 0;
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heap, &entry))
        if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
            ++busy;
    HeapUnlock(heap);
    return busy;
}

} // namespace tqtest
