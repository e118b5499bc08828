// TIFF output with its world file; raw output is written by the conversion loop.
#pragma once

#include <tiffio.h>

#include <cstdio>

#include "bsb/bsb.h"

// 0 when the output header has a name (already, or read now), -1 when none
// could be read from answers.
int get_tiff_outname(BSBhdr* out, FILE* answers);
// The open TIFF for the output name, asking again on a terminal; nullptr on
// failure.
TIFF* open_tiff_output(BSBhdr* out);
// Writes the six-line world file beside the output; returns out.
BSBhdr* write_world_file(BSBhdr* out);
// World file, then every tag of the palette image; returns 0.
int start_Tiff(TIFF* tif, BSBhdr* out, BSBimage* image);
