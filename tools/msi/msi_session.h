// What every custom action of the package uses: its properties, the data a
// deferred action is given, msiexec's log, and the installer log opened for
// the length of one action.
#pragma once

#include <windows.h>

#include <msiquery.h>

#include <string>
#include <vector>

namespace tqmsi {

std::wstring property(MSIHANDLE install, const wchar_t* name);
void setProperty(MSIHANDLE install, const wchar_t* name, const std::wstring& value);

// The data a deferred action reads (the package's type 51 action of the
// same name fills it): fields separated by "|", which no path holds.
std::vector<std::wstring> actionData(MSIHANDLE install);
std::wstring field(const std::vector<std::wstring>& fields, size_t index);
// "1" or any other text but "0" and "".
bool isSet(const std::wstring& flag);
std::wstring withBackslash(std::wstring folder);

// One line in msiexec's log (/l*v), "TQZEPManagerLib: <text>".
void logLine(MSIHANDLE install, const std::wstring& text);

// The installer log, open in own mode for one action, every entry from INFO
// up. Closed when the action ends: the DLL is loaded anew for each action, and
// the instance of the one before, never destroyed, would hold the file. When
// the file cannot be opened the entries are lost (never forwarded: the
// product's log would make folders of the tree being removed); msiexec's log
// still gets each action's outcome.
class InstallerLogSession {
  public:
    explicit InstallerLogSession(MSIHANDLE install);
    ~InstallerLogSession();
    InstallerLogSession(const InstallerLogSession&) = delete;
    InstallerLogSession& operator=(const InstallerLogSession&) = delete;
};

// A line of the installer log, from the custom actions themselves.
void installerLog(uint32_t level, const std::wstring& text);

} // namespace tqmsi
