// printf into a std::string: the engine's reports, the reader's messages and
// the output chart's header records all build their texts this way.
#pragma once

#include <cstdarg>
#include <string>

__attribute__((format(printf, 1, 2))) std::string text_printf(const char* fmt, ...);
std::string text_vprintf(const char* fmt, va_list args);
