/* consumer.c for Microsoft's linker (lld-link here, which takes link.exe's
 * command line): compiled for the MSVC target and linked against
 * TQZEPManagerLib.lib. No Microsoft C runtime is at hand, so it runs on
 * kernel32 alone, with the same arguments, output and exit statuses.
 *   tq_consumer_mslink RECORD SIZE */
#include <TQZEPManagerLib.h>

__declspec(dllimport) char* __stdcall GetCommandLineA(void);
__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* bytes, unsigned long size,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned int status);

#define STD_OUTPUT (unsigned long)-11

static void put(const char* text) {
    unsigned long size = 0, written;
    while (text[size] != '\0')
        ++size;
    WriteFile(GetStdHandle(STD_OUTPUT), text, size, &written, 0);
}

static void put_hex(uint64_t value, int digits) {
    char text[17];
    int i;
    for (i = digits - 1; i >= 0; --i, value >>= 4)
        text[i] = "0123456789ABCDEF"[value & 0xF];
    text[digits] = '\0';
    put(text);
}

static void put_decimal(int32_t value) {
    char text[12];
    int i = (int)sizeof text - 1;
    text[i] = '\0';
    do {
        text[--i] = (char)('0' + value % 10);
        value /= 10;
    } while (value > 0 && i > 0);
    put(text + i);
}

static int failed(const char* call, const SoftLumoIpResult* result) {
    put(call);
    put(": error 0x");
    put_hex(result->error_code, 8);
    put(" at step ");
    put_decimal(result->step);
    put("\n");
    return 1;
}

/* Skips one argument of the command line (quoted or not) and the blanks after it. */
static const char* skip_argument(const char* p) {
    if (*p == '"') {
        for (++p; *p != '\0' && *p != '"'; ++p) {
        }
        if (*p == '"')
            ++p;
    } else {
        while (*p != '\0' && *p != ' ' && *p != '\t')
            ++p;
    }
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

/* Reads a decimal number; 0 when there is none. */
static uint64_t decimal_argument(const char** p) {
    uint64_t value = 0;
    for (; **p >= '0' && **p <= '9'; ++*p)
        value = value * 10 + (uint64_t)(**p - '0');
    return value;
}

static int consume(void) {
    char text[512];
    const SoftLumoIpResult* result;
    const char* p = skip_argument(GetCommandLineA());
    const uint8_t record_no = (uint8_t)decimal_argument(&p);
    uint64_t size;

    p = skip_argument(p);
    size = decimal_argument(&p);
    if (size == 0) {
        put("usage: tq_consumer_mslink RECORD SIZE\n");
        return 2;
    }

    result = AttachSoftLumoIpReadOnly();
    if (result->error_code != 0)
        return failed("attach", result);
    result = ReadDataFromSoftLumoIp(record_no, size, TQZEP_FORMAT_DECIMAL, text, sizeof text);
    if (result->error_code != 0) {
        failed("read", result);
        DetachSoftLumoIp();
        return 1;
    }
    put(text);
    put("\n");
    result = DetachSoftLumoIp();
    if (result->error_code != 0)
        return failed("detach", result);
    return 0;
}

void consumer_entry(void) {
    ExitProcess((unsigned int)consume());
}
