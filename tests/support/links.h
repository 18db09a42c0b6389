// Links inside a sandbox, made the way Wine can: CreateSymbolicLinkW is a stub
// there that reports success and makes nothing, so a symbolic link is made by
// the Unix ln, which a Windows program can start through CreateProcess.
#pragma once

#include <ostream>
#include <string>

namespace tqtest {

// A symbolic link at link pointing to target (both Z:\ paths, file or folder).
// Fails the test when it could not be made.
void makeSymbolicLink(const std::wstring& target, const std::wstring& link);

// Removes folder with Unix rm when makeSymbolicLink made links below it (or,
// with always, whenever it exists), since the Windows calls follow a link
// into its target and cannot remove one that leads nowhere. True when it did.
bool removeTreeWithLinks(const std::wstring& folder, bool always = false);

// A second name for an existing file (CreateHardLinkW). Fails the test if refused.
void makeHardLink(const std::wstring& existing, const std::wstring& link);

// Time stamps (but the last access, which reading changes), size, bytes and
// rights of a file, to show it was left untouched.
struct FileSnapshot {
    bool exists = false;
    unsigned long long size = 0;
    unsigned long long created = 0;
    unsigned long long lastWrite = 0;
    std::string bytes;
    std::string securityDescriptor; // owner, group and DACL in SDDL
    bool operator==(const FileSnapshot& other) const {
        return exists == other.exists && size == other.size && created == other.created &&
               lastWrite == other.lastWrite &&
               bytes == other.bytes && securityDescriptor == other.securityDescriptor;
    }
};
FileSnapshot snapshotFile(const std::wstring& path);
inline void PrintTo(const FileSnapshot& s, std::ostream* os) {
    *os << (s.exists ? "" : "missing, ") << s.size << " bytes, created " << s.created
        << ", written " << s.lastWrite << ", " << s.securityDescriptor;
}

} // namespace tqtest
