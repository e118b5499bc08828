/*
 * Builds the strings that messages and system lines are made of. Formatting goes through
 * text_vprintf, which measures before it writes, so no fixed buffer limits the length; text_printf
 * wraps it, and the system line and the hex escapes use that wrapper. Names are walked byte by
 * byte, with a UTF-8 check deciding whether a high byte starts a character to keep or is escaped.
 * The functions share no state and need no order of calls.
 */
#include "gctp/text.h"

#include <cstdio>
#include <new>
#include <stdexcept>

std::string text_vprintf(const char* fmt, va_list args) {
    va_list again;
    // The measuring call uses up args, so the writing call needs its own copy.
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, args);
    std::string out;
    if (n > 0) {
        // vsnprintf also writes a terminating null: a text of 5 characters needs 6 bytes, and the
        // second resize drops the extra one. An empty result or a format error returns an empty
        // string.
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

namespace {

// The length of the well-formed UTF-8 character that starts text (no
// overlong form, no surrogate, nothing past U+10FFFF); 0 when there is none.
size_t utf8_length(std::string_view text) {
    const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
    // Reads the first byte unchecked, so text must not be empty.
    const unsigned char lead = byte(0);
    size_t n = 0;
    unsigned min = 0;
    if (lead >= 0xC2 && lead <= 0xDF) n = 2, min = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF) n = 3, min = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4) n = 4, min = 0x10000;
    else return 0;
    if (text.size() < n) return 0;
    // The mask strips the length bits from the lead byte. For C3 A9, n is 2 and the mask 0x1F,
    // leaving 3; the next byte adds 0x29, giving 0xE9.
    unsigned code = lead & (0x7F >> n);
    for (size_t i = 1; i < n; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    // C1 controls (U+0080 to U+009F) act on some terminals as escapes do.
    if (code <= 0x9F) return 0;
    return n;
}

}  // namespace

std::string shown_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        if (c >= 0x80) {
            if (const size_t n = utf8_length(name.substr(i))) {
                out.append(name.substr(i, n));
                i += n;
                continue;
            }
        }
        // After a failed UTF-8 check only this one byte is escaped, and the scan resumes at the
        // next, so a valid character after a stray byte survives.
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: out += text_printf("\\x%02x", c); break;
        }
        ++i;
    }
    return out;
}

std::string gctp_system_text(long code, long zone, long unit, long datum, const double parm[15]) {
    std::string line = text_printf("%ld %ld %ld %ld", code, zone, unit, datum);
    // Seventeen significant digits are enough to read the same double back.
    for (int i = 0; i < 15; ++i) line += text_printf(" %.17g", parm[i]);
    return line;
}

std::string exception_text(std::exception_ptr error) noexcept {
    // Short texts take no memory of their own: they do even when memory is
    // what ran out.
    try {
        std::string text;
        try {
            // A null pointer cannot be rethrown, so it is reported as unknown.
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
        // Copying the exception's text can itself run out of memory, and an exception leaving a
        // noexcept function would end the program.
        return "out of memory";
    }
}
