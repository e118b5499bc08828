// The window's 64 x 64 logo as XPM text ("64 64 N 2"), drawn at build time by
// tools/generators/logo. The PNG icons of the same drawing are built beside it
// (build/gui/icons/SIZExSIZE/vorenza.png).
#pragma once

extern const char* const vorenza_logo_xpm[];

// The XPM lines: header, colours, then 64 rows; ends with a null pointer.
const char* const* logo_xpm();
