// Command line of the stack simulator.
#pragma once

#include <string>
#include <vector>

#include "shm/area_creation.h"

struct StackAccount {
    std::wstring name;
    bool writer; // "rw": may write the area; "r": may only read it
};

struct StackOptions {
    std::vector<StackAccount> accounts; // --accounts NAME:rw,NAME:r,...
    std::wstring stopEvent;             // --stop-event NAME
    std::wstring readyEvent;            // --ready-event NAME: set once the area is ready
    unsigned intervalMs = 250;          // --interval MS between updates
    unsigned ticks = 0;                 // --ticks N updates, then stop (0: until asked)
    unsigned stopReason = 0;            // --stop-reason CODE recorded when it stops (0: no fault)
    bool stopOther = false;             // --stop: signal a running simulator and leave
};

constexpr wchar_t kDefaultAccounts[] = L"SYSTEM:rw,Administrators:rw,Users:r";
constexpr wchar_t kDefaultStopEvent[] = L"Local\\tqzep-stack-stop";

// false with a message in error when the command line is not understood.
bool parseStackOptions(int argc, wchar_t** argv, StackOptions& options, std::wstring& error);
bool parseAccounts(const std::wstring& text, std::vector<StackAccount>& accounts,
                   std::wstring& error);

// The creation's tables for these accounts (at most five).
class StackAccountTables {
  public:
    explicit StackAccountTables(const std::vector<StackAccount>& accounts);
    AreaAccountTables tables() const { return {fileRights_, mappingRights_}; }

  private:
    UserAccessInfoForC fileRights_[6] = {};
    SetDaclTbl mappingRights_[6] = {};
};
