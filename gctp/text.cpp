#include "gctp/text.h"

#include <cstdio>
#include <new>
#include <stdexcept>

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

std::string exception_text(std::exception_ptr error) noexcept {
    // Short texts take no memory of their own: they do even when memory is
    // what ran out.
    try {
        std::string text;
        try {
            if (error) std::rethrow_exception(error);
            text = "an unknown error";
        } catch (const std::bad_alloc&) {
            return "out of memory";
        } catch (const std::exception& e) {
            text = e.what();
        } catch (...) {
            text = "an unknown error";
        }
        // One line, whatever the exception's text holds.
        for (char& c : text)
            if (c == '\n' || c == '\r') c = ' ';
        return text.empty() ? "an unknown error" : text;
    } catch (...) {
        return "out of memory";
    }
}
