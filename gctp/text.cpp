#include "gctp/text.h"

#include <cstdio>

std::string text_vprintf(const char* fmt, va_list args) {
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, args);
    std::string out;
    if (n > 0) {
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), fmt, again);
        out.resize(static_cast<size_t>(n));
    }
    va_end(again);
    return out;
}

std::string text_printf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string out = text_vprintf(fmt, args);
    va_end(args);
    return out;
}

std::string gctp_system_text(long code, long zone, long unit, long datum, const double parm[15]) {
    std::string line = text_printf("%ld %ld %ld %ld", code, zone, unit, datum);
    for (int i = 0; i < 15; ++i) line += text_printf(" %.17g", parm[i]);
    return line;
}
