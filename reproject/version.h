// The version of the program, as every output and message names it.
#pragma once

constexpr const char* VORENZA_VERSION = "2.0.6";
