// A KAP output's header records, made from the chart's own and the output
// grid: the size, pixel, projection and datum fields, REF and PLY positions,
// the polynomials, the palettes' new entries and the ARC record.
#pragma once

#include <string>
#include <vector>

#include "reproject/grid.h"

class Context;
class RasterSource;
struct PalettePlan;

// The records of chart's output into grid out with the palettes of plan.
std::vector<std::string> kap_output_records(const RasterSource& chart, const Grid& out,
                                            const PalettePlan& plan, const Context& context);

// Replaces the value of `key` (spanning `count` fields) in the first record
// whose first three characters are `record`; -1 when record or key is missing.
int replace_value(std::vector<std::string>& lines, const char* record, const char* key,
                  const std::string& text, int count);

// Rewrites the REF records of a chart's records `lines` in place for the
// output grid: each REF's pixel becomes the output pixel at its position
// (less the records' DTM, on WGS 84), the pixel whose content the output's
// rows take from there. Records without a position are kept as they are.
std::vector<std::string>& ref_reproject(std::vector<std::string>& lines, const Grid& out);

// Header records with the plan's entries added to every palette (and IFM
// set to the plan's depth).
void apply_palette_plan(std::vector<std::string>& lines, const PalettePlan& plan);

// The output's REF and PLY positions and DTM on the output's datum when it
// shifts them; its WPX, WPY, PWX and PWY polynomials (and ERR records)
// fitted anew in their own orders to the output grid over the chart, or left
// out, with a note, where they cannot follow it to kMaxPolynomialError
// output pixels. Runs on records whose REF pixels are already the output's.
constexpr double kMaxPolynomialError = 0.5;
void output_position_records(std::vector<std::string>& lines, const RasterSource& chart,
                             const Grid& out, const Context& context);
