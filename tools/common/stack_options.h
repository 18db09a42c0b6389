// Command line of the stack simulator. Every option with a value takes it
// as "--opt VALUE" or as "--opt=VALUE".
#pragma once

#include <string>
#include <vector>

#include "layout/product_layout.h"
#include "shm/area_creation.h"

struct StackAccount {
    std::wstring name;
    bool writer; // "rw": may write the area; "r": may only read it
};

enum class StackMode {
    kRun,          // create the area and keep it changing until stopped
    kStop,         // --stop: stop the running simulator
    kInstallFiles, // --install-files: write the product files an installed stack has
    kHelp,         // --help, -h
};

struct StackOptions {
    StackMode mode = StackMode::kRun;
    std::vector<StackAccount> accounts; // --accounts NAME:rw,NAME:r,...
    std::wstring stopEvent;             // --stop-event NAME
    std::wstring readyEvent;            // --ready-event NAME: set once the area is ready
    unsigned intervalMs = 250;          // --interval MS between updates
    unsigned ticks = 0;                 // --ticks N updates, then stop (0: until stopped)
    unsigned stopReason = 0;            // --stop-reason CODE recorded when it stops (0: no fault)
    bool service = false;               // --service: run under the service control manager
};

constexpr wchar_t kDefaultAccounts[] = L"SYSTEM:rw,Administrators:rw,Users:r";
inline constexpr const auto& kDefaultStopEvent = tq_layout::kSimulatorStopEventName;

// false with a message in error, naming the word it did not understand,
// when the command line is not understood.
bool parseStackOptions(int argc, wchar_t** argv, StackOptions& options, std::wstring& error);
bool parseAccounts(const std::wstring& text, std::vector<StackAccount>& accounts,
                   std::wstring& error);

// The help `tqzep-stack --help` prints.
extern const wchar_t kStackHelp[];

// The creation's tables for these accounts (at most five).
class StackAccountTables {
  public:
    explicit StackAccountTables(const std::vector<StackAccount>& accounts);
    AreaAccountTables tables() const { return {fileRights_, mappingRights_}; }

  private:
    UserAccessInfoForC fileRights_[6] = {};
    SetDaclTbl mappingRights_[6] = {};
};
