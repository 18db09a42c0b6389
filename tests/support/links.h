// Links inside a sandbox, made the way Wine can: CreateSymbolicLinkW is a stub
// there that reports success and makes nothing, so a symbolic link is made by
// the Unix ln, which a Windows program can start through CreateProcess.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tqtest {

// A symbolic link at link pointing to target (file or folder; Z:\ paths, or
// paths of the prefix's own drive C:). Fails the test when it could not be made.
void makeSymbolicLink(const std::wstring& target, const std::wstring& link);

// Removes a symbolic link made above, not its target. (Under Wine,
// RemoveDirectoryW of a link to a folder removes the target folder and leaves
// the link, and DeleteFileW refuses it; the Unix rm removes the link alone.)
void removeLink(const std::wstring& link);

// A folder that the Win32 calls cannot remove: under Wine they cannot see a
// link whose target is gone, and deleting a link deletes its target. Unix rm
// removes links, not what they point to.
void removeTreeWithUnixRm(const std::wstring& folder);

// Symbolic links a test plants, removed (never followed) when it ends. Once
// its target is gone a link is invisible to the folder search under Wine, so
// removing the sandbox could take neither it nor its folder.
class PlantedLinks {
  public:
    PlantedLinks() = default;
    ~PlantedLinks();
    PlantedLinks(const PlantedLinks&) = delete;
    PlantedLinks& operator=(const PlantedLinks&) = delete;

    void symbolic(const std::wstring& target, const std::wstring& link);
    // Removes one of them before the end.
    void remove(const std::wstring& link);

  private:
    std::vector<std::wstring> links_;
};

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
               lastWrite == other.lastWrite && bytes == other.bytes &&
               securityDescriptor == other.securityDescriptor;
    }
};
FileSnapshot snapshotFile(const std::wstring& path);
inline void PrintTo(const FileSnapshot& s, std::ostream* os) {
    *os << (s.exists ? "" : "missing, ") << s.size << " bytes, created " << s.created
        << ", written " << s.lastWrite << ", " << s.securityDescriptor;
}

} // namespace tqtest
