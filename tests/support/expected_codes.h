// Codes, step numbers and argument values as the library's callers see them,
// written out once for every test instead of taken from the library's headers.
#pragma once

#include <cstdint>

namespace tqtest {
namespace expected {

// Left in the last-error value by the status-area module, and copied by the
// exports into error_code.
inline constexpr uint32_t kNoPermission = 0x2000000D;
inline constexpr uint32_t kCorrupted = 0x2000000E;
inline constexpr uint32_t kInvalidArgument = 0x20000016;
inline constexpr uint32_t kNotAttached = 0x20000110;
inline constexpr uint32_t kInvalidAccessMode = 0x20000117;
inline constexpr uint32_t kAlreadyAttached = 0x2000011C;
inline constexpr uint32_t kFileNotOpened = 0x2000011D;
// The backing file, or a folder on its way, is a link, or the file has
// another name.
inline constexpr uint32_t kNotPlainFile = 0x20000122;
inline constexpr uint32_t kUntrustedOwner = 0x20000123;

// Set by the exports themselves.
inline constexpr uint32_t kConfigFileMissing = 0x20000105;
inline constexpr uint32_t kSizeMismatch = 0x20000108;
inline constexpr uint32_t kInvalidFormat = 0x2000010A;
inline constexpr uint32_t kNoBuffer = 0x2000010B;
inline constexpr uint32_t kBufferTooSmall = 0x2000010C;
inline constexpr uint32_t kDomainAbove62 = 0x2047FF04;

// Steps in the result records.
inline constexpr int32_t kStepAttach = 1;
inline constexpr int32_t kStepDetach = 2;
inline constexpr int32_t kStepRead = 3;
inline constexpr int32_t kStepRevision = 4;
inline constexpr int32_t kStepRevisionFileNotOpened = 5;
inline constexpr int32_t kStepEnvironmentNotRead = 7;
inline constexpr int32_t kStepGetConfig = 8;
inline constexpr int32_t kStepSetConfig = 9;
inline constexpr int32_t kStepKeyNotRead = 10;
inline constexpr int32_t kStepKeyNotWritten = 11;
inline constexpr int32_t kStepConfigFileMissing = 12;

// Format types of the read export.
inline constexpr int32_t kFormatDecimal = 0;
inline constexpr int32_t kFormatHex = 1;
inline constexpr int32_t kFormatBool = 2;
inline constexpr int32_t kFormatDump = 3;

// Lock kinds and access modes the module's callers pass.
inline constexpr uint8_t kLockAll = 0;
inline constexpr uint8_t kLockOne = 1;
inline constexpr uint16_t kModeNone = 0;
inline constexpr uint16_t kModeReadOnly = 1;
inline constexpr uint16_t kModeWritable = 2;

} // namespace expected
} // namespace tqtest
