// printf into a std::string: the engine's reports, the reader's messages and
// the output chart's header records all build their texts this way. And what
// every message that shows a name, or says what is being done, goes through.
#pragma once

#include <cstdarg>
#include <exception>
#include <string>
#include <string_view>

__attribute__((format(printf, 1, 2))) std::string text_printf(const char* fmt, ...);
std::string text_vprintf(const char* fmt, va_list args);

// A file or chart name as a message line shows it: control characters (a
// line end that would forge a line of a log, a terminal's escape), bytes that
// are no UTF-8 and the backslash itself written as C escapes (\n, \t, \x1b,
// \\); every other character, UTF-8 letters included, as it is.
std::string shown_name(std::string_view name);


// An engine system as one line, "CODE ZONE UNIT DATUM P0 ... P14", every
// parameter to its last digit: what vorenza-transform and vorenza-resolve
// read and write.
std::string gctp_system_text(long code, long zone, long unit, long datum, const double parm[15]);

// What an exception says, in one line for a message: "out of memory" for
// std::bad_alloc, else its what() (an unknown one says so).
std::string exception_text(std::exception_ptr error) noexcept;
