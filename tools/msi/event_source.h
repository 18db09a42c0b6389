// The Application log's event source of the library, with the installed DLL
// as its message file, so that the event viewer shows the DLL's texts.
#pragma once

#include <string>

// Creates or repairs the source's key. false with the reason in failure.
bool register_event_source(const std::wstring& messageFile, std::wstring& failure);
// Whether the source's key is there.
bool event_source_registered();
// Removes the source's key; true when it is gone (or was never there).
bool unregister_event_source(std::wstring& failure);
