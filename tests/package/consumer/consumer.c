/* Attaches to the status area, reads one record as decimal text, prints it
 * and detaches, through TQZEPManagerLib linked at load time.
 *   tq_consumer RECORD SIZE
 * Exit status 0, or 1 with the failing call, its code and its step. */
#include <stdio.h>
#include <stdlib.h>

#include <TQZEPManagerLib.h>

static int failed(const char* call, const SoftLumoIpResult* result) {
    printf("%s: error 0x%08llX at step %d\n", call, (unsigned long long)result->error_code,
           (int)result->step);
    return 1;
}

int main(int argc, char** argv) {
    char text[512];
    const SoftLumoIpResult* result;
    uint8_t record_no;
    uint64_t size;

    if (argc != 3) {
        fprintf(stderr, "usage: tq_consumer RECORD SIZE\n");
        return 2;
    }
    record_no = (uint8_t)strtoul(argv[1], NULL, 10);
    size = strtoull(argv[2], NULL, 10);

    result = AttachSoftLumoIpReadOnly();
    if (result->error_code != 0)
        return failed("attach", result);
    result = ReadDataFromSoftLumoIp(record_no, size, TQZEP_FORMAT_DECIMAL, text, sizeof text);
    if (result->error_code != 0) {
        failed("read", result);
        DetachSoftLumoIp();
        return 1;
    }
    printf("%s\n", text);
    result = DetachSoftLumoIp();
    if (result->error_code != 0)
        return failed("detach", result);
    return 0;
}
