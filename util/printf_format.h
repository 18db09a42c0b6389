// Marks a function whose arguments follow a printf format, so both compilers
// check each call. g++ for mingw-w64 reads plain "printf" as the Microsoft
// runtime's dialect (no %zd, no %lld); clang knows no "gnu_printf" before
// version 20 and checks the C99 dialect under plain "printf".
#pragma once

#if defined(__clang__)
#define TQ_PRINTF_FORMAT(format_index, first_argument)                                             \
    __attribute__((format(printf, format_index, first_argument)))
#else
#define TQ_PRINTF_FORMAT(format_index, first_argument)                                             \
    __attribute__((format(gnu_printf, format_index, first_argument)))
#endif
