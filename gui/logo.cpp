/*
 * Gives callers the generated logo lines through one function.
 */
#include "gui/logo.h"

const char* const* logo_xpm() { return vorenza_logo_xpm; }
