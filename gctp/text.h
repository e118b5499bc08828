// printf into a std::string: the engine's reports, the reader's messages and
// the output chart's header records all build their texts this way.
#pragma once

#include <cstdarg>
#include <exception>
#include <string>

__attribute__((format(printf, 1, 2))) std::string text_printf(const char* fmt, ...);
std::string text_vprintf(const char* fmt, va_list args);
// What an exception says, in one line for a message: "out of memory" for
// std::bad_alloc, else its what() (an unknown one says so).
std::string exception_text(std::exception_ptr error) noexcept;
