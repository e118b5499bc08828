// An output row's pixels from its input positions.
#pragma once

class RowCache;

// dst[c] = pixel (cols[c], rows[c]) of the chart's stored raster (width by
// height), or 0 where the position is outside it. Rows come from the
// conversion's row cache.
void gather_row(int ncols, const int* cols, const int* rows, int width, int height,
                RowCache& cache, unsigned char* dst);

enum class GatherUnit { scalar, avx2 };
// Whether this build and processor have the unit.
bool gather_unit_available(GatherUnit unit);
// gather_row on a given unit (an unavailable one does nothing). Every unit
// gives the same pixels.
void gather_row_on(GatherUnit unit, int ncols, const int* cols, const int* rows, int width,
                   int height, RowCache& cache, unsigned char* dst);
