/*
 * Gives the exports bodies that do nothing: each ignores its arguments, leaves the caller's
 * buffers untouched and returns the address of one of two static records shared by all threads.
 */
#include "TQZEPManagerLib.h"

namespace {
SoftLumoIpResult g_result;
RevisionResult g_revision;
} // namespace

extern "C" {
SoftLumoIpResult* AttachSoftLumoIpReadOnly(void) { return &g_result; }
SoftLumoIpResult* DetachSoftLumoIp(void) { return &g_result; }
SoftLumoIpResult* ReadDataFromSoftLumoIp(uint8_t, uint64_t, int32_t, char*, uint64_t) { return &g_result; }
RevisionResult* GetRevisionInformation(char*, uint64_t) { return &g_revision; }
SoftLumoIpResult* GetTqzecConfigInformation(char*, uint64_t, char*, uint64_t) { return &g_result; }
SoftLumoIpResult* SetTqzecConfigInformation(uint32_t, uint32_t) { return &g_result; }
}
