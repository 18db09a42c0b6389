// Helper processes steered by two events of their own, and the mapping
// holder among them: another process's object under one of the area's names.
#pragma once

#include <functional>
#include <string>

#include "support/child_process.h"
#include "support/expected_names.h"

namespace tqtest {

// A helper process that sets one event when it is ready and ends when the
// test sets the other (or when it goes).
class SteeredProcess {
  public:
    using Arguments =
        std::function<std::wstring(const std::wstring& ready, const std::wstring& stop)>;
    SteeredProcess(const wchar_t* program, const Arguments& arguments)
        : ready_(uniqueObjectName(L"steered-ready")), stop_(uniqueObjectName(L"steered-stop")),
          process_(siblingProgram(program), arguments(ready_.name(), stop_.name())) {}
    ~SteeredProcess() { stop(); }
    SteeredProcess(const SteeredProcess&) = delete;
    SteeredProcess& operator=(const SteeredProcess&) = delete;
    bool ready() { return process_.waitFor(ready_); }
    long stop() {
        stop_.set();
        return process_.wait();
    }
    const ChildProcess& process() const { return process_; }

  private:
    NamedEvent ready_;
    NamedEvent stop_;
    ChildProcess process_;
};

// A mapping object that area_holder.exe makes under name and holds until
// stopped: with the security descriptor given (SDDL, "O:self" for its own
// user), over backing ("pagefile", "new:PATH" for a file it makes, both
// holding a fake area with 0x1234 in record 64, or "file:PATH" for an
// existing file left as it is), of size bytes.
class HeldMapping : public SteeredProcess {
  public:
    HeldMapping(const std::wstring& descriptor, const std::wstring& backing,
                const std::wstring& size = L"1672",
                const wchar_t* name = expected::kSharedMappingName)
        : SteeredProcess(L"area_holder.exe",
                         [&](const std::wstring& ready, const std::wstring& stop) {
                             return std::wstring(L"map ") + name + L" " + descriptor + L" " +
                                    ready + L" " + stop + L" " + backing + L" " + size;
                         }) {}
};

// A kernel object ("event", "mutex", "semaphore", "timer" or "section")
// that area_holder.exe makes under name with the security descriptor given
// (SDDL, "O:self" for its own user) and holds until stopped; stop() gives 0
// only when the object is as it was made (not set, owned, counted or written).
// With taking, it takes the name every millisecond whenever it is free, as
// a planter would across restarts of the stack, and lets go again after
// 20 ms; ready once it held the name once (or after 50 tries).
class HeldObject : public SteeredProcess {
  public:
    HeldObject(const std::wstring& kind, const std::wstring& name, const std::wstring& descriptor,
               bool taking = false)
        : SteeredProcess(L"area_holder.exe",
                         [&](const std::wstring& ready, const std::wstring& stop) {
                             return (taking ? L"take " : L"object ") + kind + L" " + name + L" " +
                                    descriptor + L" " + ready + L" " + stop;
                         }) {}
};

// A stack process record recordFile that area_holder.exe writes, naming
// itself, a live process, as the stack of backingFile, and closes again; the
// process lives until stopped.
class HeldRecord : public SteeredProcess {
  public:
    HeldRecord(const std::wstring& recordFile, const std::wstring& backingFile)
        : SteeredProcess(
              L"area_holder.exe", [&](const std::wstring& ready, const std::wstring& stop) {
                  return L"record " + ready + L" " + stop + L" " + backingFile + L" " + recordFile;
              }) {}
};

// One byte of the backing file locked by shm_peer.exe through a handle
// opened for reading only, as any user may, until destroyed.
class HeldByte : public SteeredProcess {
  public:
    HeldByte(const std::wstring& offset, bool exclusive)
        : SteeredProcess(L"shm_peer.exe", [&](const std::wstring& ready, const std::wstring& stop) {
              return L"hold-byte " + offset + (exclusive ? L" exclusive " : L" shared ") + ready +
                     L" " + stop;
          }) {}
};

} // namespace tqtest
