// The status-area module: procedural, 1/0 results, the reason of a failure in
// the thread's last-error value. The attachment is process-wide; a tool uses
// the module from one thread at a time, and a second thread that does not
// gets failed calls (for example not attached), never a fault.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "TQZEPManagerLib.h"

// Codes left in the last-error value (bit 29: application-defined): the
// exports pass them on as they are, so each is the public header's value.
constexpr DWORD kShmErrNoPermission = TQZEP_ERR_NO_PERMISSION;
constexpr DWORD kShmErrCorrupted = TQZEP_ERR_CORRUPTED_RECORD;
constexpr DWORD kShmErrInvalidArgument = TQZEP_ERR_INVALID_ARGUMENT;
constexpr DWORD kShmErrNotAttached = TQZEP_ERR_NOT_ATTACHED;
constexpr DWORD kShmErrInvalidAccessMode = TQZEP_ERR_INVALID_ACCESS_MODE;
constexpr DWORD kShmErrAlreadyAttached = TQZEP_ERR_ALREADY_ATTACHED;
constexpr DWORD kShmErrFileNotOpened = TQZEP_ERR_FILE_NOT_OPENED;
constexpr DWORD kShmErrStackRunning = TQZEP_ERR_STACK_RUNNING; // another stack holds the area
// The backing file, or a folder on its path below the profile folder, is not
// the plain object its path names: a link, or a file with another name.
constexpr DWORD kShmErrNotPlainFile = TQZEP_ERR_NOT_PLAIN_FILE;
// The backing file, or a folder on its path from the product's folder down,
// is owned by an account outside the owner rule (util/owner_trust.h).
constexpr DWORD kShmErrUntrustedOwner = TQZEP_ERR_UNTRUSTED_OWNER;

// Access modes.
constexpr uint16_t kAccessNone = 0;
constexpr uint16_t kAccessReadOnly = 1;
constexpr uint16_t kAccessWritable = 2;

// Lock kinds.
constexpr uint8_t kLockAllRecords = 0;
constexpr uint8_t kLockRecord = 1;
constexpr uint32_t kMaxLockTime = 5000; // ms

// Security parameters of a mapping object; the caller owns the record.
struct SecPrmSt {
    SECURITY_ATTRIBUTES sa;
    SECURITY_DESCRIPTOR sd;
    PACL dacl; // LocalAlloc'ed, freed by after_proc_security_parameters
};

// Account table: ends at the first mask 0; at most 5 entries are used.
struct SetDaclTbl {
    wchar_t account_name[512];
    DWORD access_mask;
};

// SID table: ends at the first mask 0; only the first entry is used.
struct SetDaclSidTbl {
    PSID sid;
    DWORD access_mask;
};

// Attach and detach.
int map_view_of_file_object(uint16_t access_mode);
int attach_softlumoip_info_area_readonly();
int attach_softlumoip_info_area_writable();
int detach_softlumoip_info_area();
HANDLE create_temp_file_mapping_object();

// Security parameters.
int GetProcessSID(PSID* sid);
void ReleaseProcessSID(PSID sid);
int generate_security_parameters(SecPrmSt* pSecPrmSt, const SetDaclTbl* pSetDaclTbl);
int generate_security_parameters_from_sid(SecPrmSt* pSecPrmSt, const SetDaclSidTbl* pSetDaclSidTbl);
SECURITY_ATTRIBUTES* get_security_attributes(SecPrmSt* pSecPrmSt);
int after_proc_security_parameters(SecPrmSt* pSecPrmSt);

// Handles and the end of the process.
void close_if_valid(HANDLE handle);
[[noreturn]] void fatal_termination();

// Record locks (byte ranges of the backing file).
int shm_lock_file(uint8_t locktype, uint8_t record_no, uint32_t locktime);
int shm_unlock_file(uint8_t locktype, uint8_t record_no);
int nanosleep_with_no_intr(uint32_t milliseconds);

// Checked record access.
size_t read_data_from_softlumoip_info_area(uint8_t record_no, void* buf, size_t buf_size,
                                           uint32_t locktime);
size_t write_data_to_softlumoip_info_area(uint8_t record_no, const void* buf, size_t buf_size,
                                          uint32_t locktime);
size_t shm_read(uint8_t record_no, void* buf, size_t buf_size);
size_t shm_write(uint8_t record_no, const void* buf, size_t buf_size);
int check_record_integrity(uint8_t record_no);
int can_access_shm(uint16_t needed);

// Which process the stack that holds the area is, attached or not: 1 with
// *process_id and *start_time set (both 0 when no stack holds it), or 0 with
// the reason (the backing file could not be opened or checked, or the
// record could not be read).
int query_stack_process(uint32_t* process_id, uint64_t* start_time);
// The process the stack's record names for this backing file, whether it runs
// or not: after a stack ended without letting go of the area (killed,
// crashed), the last one; a stack that lets go clears its record. 1 with
// *process_id and *start_time (both 0 when the record names none) and
// *running 1 while that process runs; 0 with the reason, as above.
int query_stack_last_process(uint32_t* process_id, uint64_t* start_time, int* running);
// Whether a stack holds the area now: query_stack_process's answer as 1 or 0.
int query_stack_presence(int* present);

// Writer side.
int initialize_softlumoip_info_area();
int set_default_value_shm();
int write_default_value();
// write_default_value's records one by one, past the locks of other
// processes; for a creation whose lock of all records timed out.
int write_default_records_past_locks();
int set_lumo_state_softlumoip_info_area(uint32_t state, uint32_t reason, uint32_t locktime);
