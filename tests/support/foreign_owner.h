// Files and folders that another account owns, or whose DACL grants others
// rights, as the owner rule sees them. Wine cannot set a file's owner (it
// derives one from the file's Unix owner, this user for everything a test
// makes) and keeps no DACL of a file's own (it derives one from the mode
// bits), so the security query of util/owner_trust.h is replaced while one
// of these lives: a planted path reports the given owner and DACL,
// everything else its real ones.
#pragma once

#include <string>

namespace tqtest {

// An account a planter would be: an ordinary local user of no trusted group.
constexpr char kForeignOwnerSid[] = "S-1-5-21-1004336348-1177238915-682003330-1001";

class ForeignOwners {
  public:
    ForeignOwners();  // installs the query
    ~ForeignOwners(); // restores the real one
    ForeignOwners(const ForeignOwners&) = delete;
    ForeignOwners& operator=(const ForeignOwners&) = delete;

    // path (a file or folder that exists) is owned by sid from now on; by
    // whatever name it is opened later (compared by its final path).
    void own(const std::wstring& path, const char* sid = kForeignOwnerSid);
    // path is owned by sid ("S-1-5-18") and has the DACL of the SDDL text
    // dacl ("D:(A;;FA;;;SY)(A;;FW;;;WD)"); either empty keeps the real one.
    void grant(const std::wstring& path, const char* sid, const char* dacl);

  private:
    void plant(const std::wstring& path, const std::string& sid, const std::string& dacl);
};

} // namespace tqtest
