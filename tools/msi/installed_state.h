// What the package keeps about an installation under the product's key
// (HKLM\SOFTWARE\Tessaly\TQZEPManagerLib, 64-bit view): the settings it was
// given, which every later run (re-run, repair, upgrade) takes unless given
// again, and what its install step made, which is all an uninstall removes.
#pragma once

#include <string>

#include "install/product_tree.h"

namespace tqmsi {

struct InstalledState {
    bool present = false; // the key is there
    bool hasInstallDir = false;
    std::wstring installDir;
    bool hasStackAccounts = false;
    std::wstring stackAccounts; // "" is a value: no accounts besides the usual ones
    tq::MadeByInstall made;
};

extern const wchar_t kProductKey[];

InstalledState readInstalledState();
// Writes every part of state (the key made when missing); false with the
// reason in failure.
bool writeInstalledState(const InstalledState& state, std::wstring& failure);
// Removes the key; true when it is gone.
bool removeInstalledState(std::wstring& failure);

// The state as one property value and back, for a rollback that puts the
// earlier state back: fields and list items separated by control characters
// no path or account name holds.
std::wstring serialize(const InstalledState& state);
InstalledState deserialize(const std::wstring& text);

} // namespace tqmsi
