/*
 * Turns the simulator's command line into a StackOptions, and a list of accounts into the tables
 * that grant them their rights. parseStackOptions looks each word up in kRules, has apply store
 * its value and remembers the rules it met. Only after the last word does check_together judge the
 * combination and parseAccounts read the account list, so a clash of options is reported before a
 * malformed list. The first failure ends the parse with false and a message, and options may then
 * be half filled. StackAccountTables is built separately from the parsed accounts.
 */
#include "tools/common/stack_options.h"

#include <cerrno>
#include <cwchar>

namespace {

// One less than the six entries of each table in StackAccountTables, so at least one entry at the
// end stays zeroed. The help and the message in parseAccounts spell out "five" and have to change
// with it.
constexpr size_t kMaxAccounts = 5;

// Decimal, or hexadecimal after "0x".
bool parseNumber(const wchar_t* text, unsigned& value) {
    if (text == nullptr)
        return false;
    int base = 10;
    if (text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
        base = 16;
        text += 2;
    }
    // wcstoul itself skips a leading space and takes a sign, turning "-1" into 4294967295, so
    // these are refused first. The prefix is already skipped here, so a bare "0x" counts as empty.
    if (*text == L'\0' || *text == L'-' || *text == L'+' || *text == L' ')
        return false;
    wchar_t* end = nullptr;
    // wcstoul sets errno on overflow but does not clear it on success, so an older ERANGE would
    // refuse a good number.
    errno = 0;
    unsigned long parsed = std::wcstoul(text, &end, base);
    // Text left over refuses "5ms", and also "abc", where end stays at the start. With a 32-bit
    // unsigned long, as on Windows, 4294967296 is caught by ERANGE; the last comparison matters
    // where the type is wider.
    if (*end != L'\0' || errno == ERANGE || parsed > 0xFFFFFFFFul)
        return false;
    value = static_cast<unsigned>(parsed);
    return true;
}

enum class Value { kNone, kText, kNumber };

// The modes an option belongs to: a mode word (--stop, ...) is one itself;
// the others go with the modes whose bits they carry.
enum ModeBit : unsigned {
    kForRun = 1u << 0,
    kForStop = 1u << 1,
    kForInstall = 1u << 2,
};

struct StackOptionRule {
    const wchar_t* name;
    Value value;
    const wchar_t* message; // when the value is missing or wrong
    unsigned modes;         // the modes it goes with
};

// A new option needs a row here and a branch in apply, which goes by the name and not by Value: a
// number without a branch would be parsed and then dropped. Only help may carry all three bits, as
// check_together knows it by them.
constexpr StackOptionRule kRules[] = {
    {L"--stop", Value::kNone, nullptr, kForStop},
    {L"--install-files", Value::kNone, nullptr, kForInstall},
    {L"--service", Value::kNone, nullptr, kForRun},
    {L"--help", Value::kNone, nullptr, kForRun | kForStop | kForInstall},
    {L"-h", Value::kNone, nullptr, kForRun | kForStop | kForInstall},
    {L"--accounts", Value::kText, L"--accounts takes NAME:rw or NAME:r, separated by commas",
     kForRun | kForInstall},
    {L"--stop-event", Value::kText, L"--stop-event needs an event name", kForRun | kForStop},
    {L"--ready-event", Value::kText, L"--ready-event needs an event name", kForRun},
    {L"--interval", Value::kNumber, L"--interval must be a number of milliseconds from 1", kForRun},
    {L"--stop-reason", Value::kNumber,
     L"--stop-reason must be a 32-bit number (0x for hexadecimal)", kForRun},
    {L"--ticks", Value::kNumber, L"--ticks must be a number (0: until stopped)", kForRun},
};

// Refuses what does not go with the mode: a second mode, or an option of
// another mode ("--stop --interval 5" would ignore --interval).
bool check_together(const std::vector<const StackOptionRule*>& given, std::wstring& error) {
    const StackOptionRule* mode = nullptr;
    for (const StackOptionRule* rule : given) {
        if (rule->modes == (kForRun | kForStop | kForInstall))
            return true; // help answers whatever comes with it
        // --stop and --install-files are modes of their own; --service is a run's.
        if (rule->value == Value::kNone && rule->modes != kForRun) {
            // Names are compared, so "--stop --stop" passes while "--stop --install-files" is
            // refused.
            if (mode != nullptr && std::wstring(mode->name) != rule->name) {
                error = std::wstring(mode->name) + L" and " + rule->name + L" do not go together";
                return false;
            }
            mode = rule;
        }
    }
    // A run has no mode word, so no mode means kForRun. For "--stop --interval 5" bit is 2 and the
    // rule of --interval carries 1; 1 & 2 is 0, so the option is refused. mode is not null then,
    // because the two options without the run's bit are themselves mode words.
    const unsigned bit = mode == nullptr ? kForRun : mode->modes;
    for (const StackOptionRule* rule : given)
        if ((rule->modes & bit) == 0) {
            // NOLINTNEXTLINE(clang-analyzer-core.NullDereference): every option goes with a run
            error = std::wstring(rule->name) + L" does not go with " + mode->name;
            return false;
        }
    return true;
}

std::wstring shown(const wchar_t* text) {
    return text == nullptr ? L"(missing)" : text;
}

// Applies one option; false with the message when its value is wrong.
bool apply(const std::wstring& name, const wchar_t* value, StackOptions& options,
           std::wstring& accounts) {
    // The caller must pass a value that is not null for every option that takes one, as the text
    // branches assign it to a string unchecked. A repeated option overwrites the earlier value:
    // "--ticks 3 --ticks 9" leaves 9.
    unsigned number = 0;
    if (name == L"--stop") {
        options.mode = StackMode::kStop;
    } else if (name == L"--install-files") {
        options.mode = StackMode::kInstallFiles;
    } else if (name == L"--service") {
        options.service = true;
    } else if (name == L"--help" || name == L"-h") {
        options.mode = StackMode::kHelp;
    } else if (name == L"--accounts") {
        accounts = value;
    } else if (name == L"--stop-event") {
        options.stopEvent = value;
        return !options.stopEvent.empty();
    } else if (name == L"--ready-event") {
        options.readyEvent = value;
        return !options.readyEvent.empty();
    } else if (!parseNumber(value, number)) {
        // Only number options get as far as parseNumber, since every other name in kRules has
        // matched above. When it succeeds, the chain goes on to the branches below with number
        // set.
        return false;
    } else if (name == L"--interval") {
        options.intervalMs = number;
        return number != 0;
    } else if (name == L"--stop-reason") {
        options.stopReason = number;
    } else if (name == L"--ticks") {
        options.ticks = number;
    }
    return true;
}

} // namespace

// The header's extern declaration gives this array external linkage, which a const at namespace
// scope lacks by itself. The TQ_LAYOUT_ names are joined in at compile time, so they have to be
// string literals. Defaults such as 250 are typed out here and must follow StackOptions and
// kDefaultAccounts.
const wchar_t kStackHelp[] =
    L"usage: tqzep-stack [--accounts NAME:rw,NAME:r,...] [--interval MS] [--ticks N]\n"
    L"                   [--stop-reason CODE] [--stop-event NAME] [--ready-event NAME]\n"
    L"                   [--service]\n"
    L"       tqzep-stack --stop [--stop-event NAME]\n"
    L"       tqzep-stack --install-files [--accounts NAME:rw,NAME:r,...]\n"
    L"\n"
    L"Stands in for the Lumo/IP stack on a machine without it: creates the status area\n"
    L"as the stack does (backing file, rights, shared mapping " TQ_LAYOUT_SHARED_MAPPING ",\n"
    L"default records), holds it while it runs, keeps records 1, 2, 4, 69 and the\n"
    L"function state (64) changing, and on its stop records the stopped state with\n"
    L"--stop-reason and detaches. It stops on 'tqzep-stack --stop', its stop event or\n"
    L"Ctrl+C. While another stack holds the status area it exits with status 1.\n"
    L"\n"
    L"options:\n"
    L"  --accounts LIST      accounts granted the area, one to five NAME:rw (may write)\n"
    L"                       or NAME:r (may read); default SYSTEM:rw,Administrators:rw,Users:r\n"
    L"                       (the stack's own groups " TQ_LAYOUT_WRITER_GROUP
    " and " TQ_LAYOUT_READER_GROUP " exist only\n"
    L"                       where the stack is installed)\n"
    L"  --interval MS        milliseconds between updates, from 1 (default 250)\n"
    L"  --ticks N            updates before it stops by itself (default 0: runs until stopped)\n"
    L"  --stop-reason CODE   the stop reason recorded when it stops (default 0: no fault)\n"
    L"  --stop-event NAME    the event --stop sets (default " TQ_LAYOUT_SIMULATOR_STOP_EVENT
    "); made\n"
    L"                       only once this simulator holds the status area\n"
    L"  --ready-event NAME   an existing event set once the area is ready (default none);\n"
    L"                       one that does not exist is refused before anything is made\n"
    L"  --service            runs as the Windows service TqzepStack, which the installer\n"
    L"                       package's SimulatorService feature registers; stopping the\n"
    L"                       service stops the simulator as --stop does\n"
    L"  --stop               stops the simulator that holds the status area, waits until\n"
    L"                       it has let go of it (at most 10 s) and says so, naming the file\n"
    L"                       it held and whether its stopped state was recorded; status 1\n"
    L"                       when none runs. Takes --stop-event only\n"
    L"  --install-files      the install step, run as an administrator: makes or repairs\n"
    L"                       the product's folders below %ALLUSERSPROFILE% (owned by\n"
    L"                       Administrators, protected rights; the data folder also\n"
    L"                       grants the --accounts other than SYSTEM, Administrators and\n"
    L"                       Users, e.g. " TQ_LAYOUT_WRITER_GROUP ":rw," TQ_LAYOUT_READER_GROUP
    ":r) and refuses a folder\n"
    L"                       another account owns; then writes the files an installed\n"
    L"                       stack has, each only when it is missing, never over one:\n"
    L"                       Revision.txt below %ProgramFiles% and TqzepCore.cfg\n"
    L"                       ([LumoIP] Dom=1, Stn=1) below %ALLUSERSPROFILE%\n"
    L"  --help, -h           this help\n"
    L"\n"
    L"--stop, --install-files and a run do not go together, nor do a run's options with\n"
    L"--stop or --install-files (but for --accounts with --install-files).\n"
    L"\n"
    L"Exit status: 0 stopped as asked, 1 failed (the message says why), 2 a wrong\n"
    L"command line (or a --ready-event that does not exist), 3 stopped, but the\n"
    L"stopped state was not recorded (a reader held its record's lock for the 5 s\n"
    L"the stop tries; tools then show the stack as gone without stopping). --stop\n"
    L"has the same statuses for the simulator it stopped; the service's stop gives\n"
    L"3 as its service-specific exit code.\n"
    L"\n"
    L"example:\n"
    L"  tqzep-stack --install-files && tqzep-stack --interval 100\n";

bool parseAccounts(const std::wstring& text, std::vector<StackAccount>& accounts,
                   std::wstring& error) {
    accounts.clear();
    size_t start = 0;
    // The <= lets the empty item after a trailing comma be seen: for "A:rw," start becomes 5, the
    // size of the text, and the empty item is refused. An empty text is refused the same way.
    while (start <= text.size()) {
        size_t comma = text.find(L',', start);
        std::wstring item =
            text.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start);
        // The last colon splits the item, so "A:B:r" is the name A:B with the role r. Without a
        // colon the whole item is the name, and the empty role refuses it.
        size_t colon = item.rfind(L':');
        std::wstring name = item.substr(0, colon);
        std::wstring role = colon == std::wstring::npos ? L"" : item.substr(colon + 1);
        // The name must leave room for its terminator in kSecurityNameChars, so that
        // StackAccountTables does not cut it.
        if (name.empty() || name.size() >= kSecurityNameChars || (role != L"rw" && role != L"r")) {
            error = L"--accounts takes NAME:rw or NAME:r, separated by commas: " + item;
            return false;
        }
        accounts.push_back({name, role == L"rw"});
        if (comma == std::wstring::npos)
            break;
        start = comma + 1;
    }
    if (accounts.empty() || accounts.size() > kMaxAccounts) {
        error = L"--accounts takes one to five accounts: " + text;
        return false;
    }
    return true;
}

bool parseStackOptions(int argc, wchar_t** argv, StackOptions& options, std::wstring& error) {
    options = StackOptions{};
    options.stopEvent = kDefaultStopEvent;
    std::wstring accounts = kDefaultAccounts;
    std::vector<const StackOptionRule*> given;
    for (int i = 1; i < argc; ++i) {
        const std::wstring word = argv[i];
        // An '=' is looked for only in words that begin with "--", so "-h=1" is unknown as a
        // whole. For "--interval=100" equals is 10 and the value starts at 11; a later '=' belongs
        // to the value.
        const size_t equals = word.rfind(L"--", 0) == 0 ? word.find(L'=') : std::wstring::npos;
        const std::wstring name = word.substr(0, equals);
        const StackOptionRule* rule = nullptr;
        for (const StackOptionRule& entry : kRules)
            if (name == entry.name)
                rule = &entry;
        if (rule == nullptr) {
            error =
                (word.rfind(L'-', 0) == 0 ? L"unknown option: " : L"unexpected argument: ") + name;
            return false;
        }
        const wchar_t* value = nullptr;
        if (equals != std::wstring::npos) {
            if (rule->value == Value::kNone) {
                error.assign(name).append(L" takes no value: ").append(word);
                return false;
            }
            value = argv[i] + equals + 1;
        } else if (rule->value != Value::kNone && i + 1 < argc) {
            // The next word is taken whatever it looks like: "--interval --ticks" gives --interval
            // the text "--ticks", which parseNumber refuses.
            value = argv[++i];
        }
        // The null test has to come first, as apply relies on it. The message is null for options
        // without a value, but apply returns true for each of those, so it is not read for them.
        if ((rule->value != Value::kNone && value == nullptr) ||
            !apply(name, value, options, accounts)) {
            error = std::wstring(rule->message) + L": " + shown(value);
            return false;
        }
        given.push_back(rule);
    }
    if (!check_together(given, error))
        return false;
    return parseAccounts(accounts, options.accounts, error);
}

StackAccountTables::StackAccountTables(const std::vector<StackAccount>& accounts) {
    // The bound keeps i inside the arrays even for a list that did not come from parseAccounts;
    // accounts after the fifth are left out. Index i stands for the same account in both tables.
    for (size_t i = 0; i < accounts.size() && i < kMaxAccounts; ++i) {
        const StackAccount& account = accounts[i];
        wcsncpy_s(fileRights_[i].accountName, kSecurityNameChars, account.name.c_str(), _TRUNCATE);
        fileRights_[i].accessMask = account.writer ? kAreaFileWriteRights : kAreaFileReadRights;
        wcsncpy_s(mappingRights_[i].account_name, kSecurityNameChars, account.name.c_str(),
                  _TRUNCATE);
        mappingRights_[i].access_mask =
            account.writer ? kAreaMappingWriteRights : kAreaMappingReadRights;
    }
}
