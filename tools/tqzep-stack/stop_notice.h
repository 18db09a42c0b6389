// The simulator's stop notice: a small section beside its stop event, named
// after it, in which the running simulator says which process it is and which
// backing file it holds, and at its end how its stop went. `--stop` reads it,
// so it names the file the simulator held (which its own ALLUSERSPROFILE need
// not give) and tells whether the stopped state was recorded. Only a notice
// that a trusted account made is believed; without one, --stop says that it
// cannot tell.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "shm/lumoShmAccessPrvInfo.h"
#include "util/win_handles.h"

// The notice's name: the stop event's, with this after it.
std::wstring stopNoticeName(const std::wstring& stopEvent);

// How a simulator ended, as its notice tells it.
struct StopOutcome {
    uint32_t exitStatus = 0;  // the simulator's exit status
    uint32_t recordError = 0; // when the stopped state was not recorded: why
};

// The simulator's side: made once the area is ready, kept until it ends.
class StopNotice {
  public:
    // false when none can be made (the simulator runs on without one; --stop
    // then cannot tell which file it held). accounts: the area's mapping
    // table, whose writers may stop the simulator and so read its notice.
    bool publish(const std::wstring& stopEvent, const SetDaclTbl* accounts,
                 const std::wstring& areaFile);
    // The last word, once the area is let go of.
    void finish(const StopOutcome& outcome);

  private:
    tq::UniqueHandle section_;
    tq::UniqueView view_;
};

// --stop's side: the running simulator's notice, held so that it outlives
// the simulator until its outcome has been read.
class StopNoticeReader {
  public:
    // false when there is none, or it is not a trusted account's.
    bool open(const std::wstring& stopEvent);
    uint32_t processId() const;
    uint64_t startTime() const; // the process's creation time, a FILETIME
    std::wstring areaFile() const;
    // true once the simulator has written its outcome.
    bool ended(StopOutcome& outcome) const;

  private:
    tq::UniqueHandle section_;
    tq::UniqueView view_;
};
