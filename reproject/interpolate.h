// Positions between two exact points of a row: truncate_half_up(j * d + v0)
// for j = 0 .. n-1, where a value outside (-1e9, 1e9) after adding 0.5, NaN
// among them, becomes -1 (outside any chart).
#pragma once

#include <cstddef>

// The processor's widest unit for it: every unit does the same operations
// on each value, so all give the same results.
void interpolate_positions(int n, double v0, double d, int* out);

enum class InterpolateUnit { scalar, sse2, avx2 };
// Whether this build and processor have the unit.
bool interpolate_unit_available(InterpolateUnit unit);
// interpolate_positions on a given unit (an unavailable one does nothing).
void interpolate_positions_on(InterpolateUnit unit, int n, double v0, double d, int* out);

// A row's positions along one axis from its exact points v[0 .. count-1],
// one every `step` pixels: for i >= 1, interpolate_positions(step, v[i-1],
// (v[i] - v[i-1]) / step, out + (i-1) * step).
void interpolate_segments(int step, const double* v, size_t count, int* out);
void interpolate_segments_on(InterpolateUnit unit, int step, const double* v, size_t count,
                             int* out);
