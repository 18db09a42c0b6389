/* TQZEPManagerLib: read the Lumo/IP stack's status area, its revision and
 * its domain and station numbers. C and C++. */
#ifndef TQZEPMANAGERLIB_H
#define TQZEPMANAGERLIB_H

#include <stdint.h>

#if defined(TQZEP_BUILDING_LIBRARY)
#define TQZEP_API __declspec(dllexport)
#elif defined(TQZEP_STATIC)
#define TQZEP_API
#else
#define TQZEP_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result of every export except GetRevisionInformation. One record per
 * thread, shared by these exports: each returns the same address on every call
 * from one thread, and the record holds the outcome of that thread's last call
 * of one of them. It stays so until the same thread calls one of them again
 * (read the fields you need before that); calls on other threads never touch
 * it. The address is valid while the thread lives.
 *
 * The attachment to the status area belongs to the whole process. Call the
 * library from one thread at a time: a thread that detaches while another
 * reads makes that read fail with an error code of its own (for example
 * TQZEP_ERR_NOT_ATTACHED), it never ends or corrupts the process. */
typedef struct SoftLumoIpResult {
    uint64_t value;      /* payload bytes read by ReadDataFromSoftLumoIp, else 0 */
    uint64_t error_code; /* 0 on success */
    int32_t step;        /* export that ran, or the step where it stopped */
} SoftLumoIpResult;

/* Result of GetRevisionInformation: its own record per thread, kept like the
 * one above until the same thread's next call of GetRevisionInformation; no
 * value field. */
typedef struct RevisionResult {
    uint64_t error_code;
    int32_t step;
} RevisionResult;

/* Step numbers (6 is not used). */
enum {
    TQZEP_STEP_ATTACH = 1,
    TQZEP_STEP_DETACH = 2,
    TQZEP_STEP_READ = 3,
    TQZEP_STEP_REVISION = 4,
    TQZEP_STEP_REVISION_FILE_NOT_OPENED = 5, /* error code: the C runtime's errno */
    /* "ProgramFiles" or "ALLUSERSPROFILE" not readable (error code: its last
     * error), not an absolute folder (a drive letter with a backslash, or a
     * UNC path; error code ERROR_BAD_PATHNAME, 161), or so long that the
     * file's path does not fit in 512 bytes (error code
     * ERROR_FILENAME_EXCED_RANGE, 206). */
    TQZEP_STEP_ENVIRONMENT_NOT_READ = 7,
    TQZEP_STEP_GET_CONFIG = 8,
    TQZEP_STEP_SET_CONFIG = 9,
    TQZEP_STEP_KEY_NOT_READ = 10,
    TQZEP_STEP_KEY_NOT_WRITTEN = 11,
    /* The configuration file is missing (TQZEP_ERR_CONFIG_FILE_MISSING) or
     * refused (TQZEP_ERR_NOT_PLAIN_FILE, TQZEP_ERR_UNTRUSTED_OWNER). */
    TQZEP_STEP_CONFIG_FILE_MISSING = 12,
    TQZEP_STEP_PRESENCE = 13,
    TQZEP_STEP_STACK_PROCESS = 14,
    TQZEP_STEP_STACK_LAST_PROCESS = 15
};

/* Format types of ReadDataFromSoftLumoIp. */
enum {
    TQZEP_FORMAT_DECIMAL = 0,
    TQZEP_FORMAT_HEX = 1,
    TQZEP_FORMAT_BOOL = 2,
    TQZEP_FORMAT_DUMP = 3
};

/* Error codes set by the exports. */
#define TQZEP_ERR_CONFIG_FILE_MISSING 0x20000105u
#define TQZEP_ERR_SIZE_MISMATCH 0x20000108u
#define TQZEP_ERR_INVALID_FORMAT 0x2000010Au
#define TQZEP_ERR_NO_BUFFER 0x2000010Bu
#define TQZEP_ERR_BUFFER_TOO_SMALL 0x2000010Cu
#define TQZEP_ERR_DOMAIN_OUT_OF_RANGE 0x2047FF04u
/* Error codes of the status-area module, copied from the last-error value. */
#define TQZEP_ERR_NO_PERMISSION 0x2000000Du
#define TQZEP_ERR_CORRUPTED_RECORD 0x2000000Eu
#define TQZEP_ERR_INVALID_ARGUMENT 0x20000016u
#define TQZEP_ERR_NOT_ATTACHED 0x20000110u
#define TQZEP_ERR_INVALID_ACCESS_MODE 0x20000117u
#define TQZEP_ERR_ALREADY_ATTACHED 0x2000011Cu
#define TQZEP_ERR_FILE_NOT_OPENED 0x2000011Du
/* Area creation refused: another running stack holds the status area. */
#define TQZEP_ERR_STACK_RUNNING 0x20000121u
/* The backing file is refused: it, or a folder on its path below
 * %ALLUSERSPROFILE%, is a link (symbolic link, junction, or reached through
 * one), or the file has more than one hard link. Attach and area creation
 * read, write and change nothing of it. The configuration exports refuse
 * TqzepCore.cfg the same way. */
#define TQZEP_ERR_NOT_PLAIN_FILE 0x20000122u
/* A file or folder of the product is refused because another account owns
 * it: from the Tessaly folder below %ALLUSERSPROFILE% down, only SYSTEM,
 * Administrators, TrustedInstaller or the calling process's own user may own
 * what the library uses (the backing file and its folders, TqzepCore.cfg).
 * The object is left untouched; the log names its path and owner SID. An
 * administrator removes it. */
#define TQZEP_ERR_UNTRUSTED_OWNER 0x20000123u

TQZEP_API SoftLumoIpResult* AttachSoftLumoIpReadOnly(void);
TQZEP_API SoftLumoIpResult* DetachSoftLumoIp(void);
TQZEP_API SoftLumoIpResult* ReadDataFromSoftLumoIp(uint8_t record_no, uint64_t expected_size,
                                                   int32_t format_type, char* text,
                                                   uint64_t text_size);
TQZEP_API RevisionResult* GetRevisionInformation(char* text, uint64_t text_size);
TQZEP_API SoftLumoIpResult* GetTqzecConfigInformation(char* dom, uint64_t dom_size, char* stn,
                                                      uint64_t stn_size);
TQZEP_API SoftLumoIpResult* SetTqzecConfigInformation(uint32_t dom, uint32_t stn);
/* Whether a stack holds the status area now: the running stack publishes
 * which process it is where only the stack's accounts can write, and it
 * counts only while that process is alive and started at the recorded time,
 * so a stack that ends, however it ends, is gone at the next call. What a
 * reader of the area locks or makes never shows a stack. Works attached or
 * not, and attaches nothing.
 * value: 1 a stack holds it, 0 none does (the file's state record then tells
 * a stopped stack from one gone without stopping). error_code: 0, or why it
 * could not be told: the backing file's open error (2, 3, 5, ...), a backing
 * file refused as TQZEP_ERR_NOT_PLAIN_FILE, or an unreadable (203) or
 * relative (161) ALLUSERSPROFILE. step: TQZEP_STEP_PRESENCE. */
TQZEP_API SoftLumoIpResult* GetSoftLumoIpStackPresence(void);

/* Which process the running stack is, as the stack itself recorded it where
 * only the stack's accounts can write, and only while that process is alive
 * and started at the recorded time. value: 1 a stack runs (then *process_id
 * and *start_time are set; start_time is the process's creation time as a
 * FILETIME in UTC, 100-ns units since 1601), 0 none runs (both set to 0).
 * error_code: as for GetSoftLumoIpStackPresence. Either pointer null:
 * TQZEP_ERR_NO_BUFFER. step: TQZEP_STEP_STACK_PROCESS. */
TQZEP_API SoftLumoIpResult* GetSoftLumoIpStackProcess(uint32_t* process_id, uint64_t* start_time);

/* Which process the stack's record names, whether it runs or not: after a
 * stack ended without letting go of the status area (killed, crashed), the
 * last one and when it started, as systemctl shows a dead service's main
 * PID; a stack that stops as asked clears its record. value: 0 the record
 * names no process (both set to 0), 1 it names one that runs, 2 it names one
 * that has ended (then *process_id and *start_time are set, start_time as
 * for GetSoftLumoIpStackProcess). error_code: as for
 * GetSoftLumoIpStackPresence. Either pointer null: TQZEP_ERR_NO_BUFFER.
 * step: TQZEP_STEP_STACK_LAST_PROCESS. */
TQZEP_API SoftLumoIpResult* GetSoftLumoIpStackLastProcess(uint32_t* process_id,
                                                          uint64_t* start_time);

/* Pointer types for tools that load the library with LoadLibrary. */
typedef SoftLumoIpResult* (*PFN_AttachSoftLumoIpReadOnly)(void);
typedef SoftLumoIpResult* (*PFN_DetachSoftLumoIp)(void);
typedef SoftLumoIpResult* (*PFN_ReadDataFromSoftLumoIp)(uint8_t, uint64_t, int32_t, char*,
                                                        uint64_t);
typedef RevisionResult* (*PFN_GetRevisionInformation)(char*, uint64_t);
typedef SoftLumoIpResult* (*PFN_GetTqzecConfigInformation)(char*, uint64_t, char*, uint64_t);
typedef SoftLumoIpResult* (*PFN_SetTqzecConfigInformation)(uint32_t, uint32_t);
typedef SoftLumoIpResult* (*PFN_GetSoftLumoIpStackPresence)(void);
typedef SoftLumoIpResult* (*PFN_GetSoftLumoIpStackProcess)(uint32_t*, uint64_t*);
typedef SoftLumoIpResult* (*PFN_GetSoftLumoIpStackLastProcess)(uint32_t*, uint64_t*);

#ifdef __cplusplus
}
#endif

#endif /* TQZEPMANAGERLIB_H */
