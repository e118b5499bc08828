// printf into a std::string: the engine's reports, the reader's messages and
// the output chart's header records all build their texts this way.
#pragma once

#include <cstdarg>
#include <string>

__attribute__((format(printf, 1, 2))) std::string text_printf(const char* fmt, ...);
std::string text_vprintf(const char* fmt, va_list args);

// An engine system as one line, "CODE ZONE UNIT DATUM P0 ... P14", every
// parameter to its last digit: what vorenza-transform and vorenza-resolve
// read and write.
std::string gctp_system_text(long code, long zone, long unit, long datum, const double parm[15]);
