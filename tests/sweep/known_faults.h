// The faults the sweeps find today, in one place, each with its reason. A
// check listed here for a case is reported instead of failing; once a mend
// makes that check pass, the case fails until the check is taken out of its
// entry (or the entry out of the list), so each case becomes strict as soon
// as it is fixed and stays so.
#pragma once

namespace sweep {

// What a case checks.
enum Check : unsigned {
    kConverts = 1u << 0,       // vorenza -s EPSG:n -t finishes with status 0
    kAgrees = 1u << 1,         // gdalwarp's chart pixels have our colour within one pixel
    kHoldsOwnExtent = 1u << 2, // gdalwarp's own extent lies inside ours within 2 px
    kCompactExtent = 1u << 3,  // our extent's area at most 1.35 times gdalwarp's own
    kNamesCode = 1u << 4,      // the GeoTIFF's keys name EPSG:n
};

struct KnownFault {
    const char* chart;  // nullptr: every chart of the sweep in that system
    int epsg;           // 0: the map tiles
    unsigned checks;
    const char* reason;
};

// Our TIFFs scale the colour map by 256, so GDAL reads each component above
// 0 one step low (255 as 254). While true, colours of our TIFFs count as
// equal when each component is within one step; a test checks that this
// still shows, so that the mend makes the comparison exact.
inline constexpr bool kTiffColoursOneStepLow = true;

// Text that several entries share.
inline constexpr const char* kNoCode =
    "the keys describe the projection in full but name no EPSG code (only geographic and UTM "
    "outputs carry one)";
inline constexpr const char* kNoWebMercator =
    "refused: the engine has no Web Mercator (Popular Visualisation Pseudo Mercator)";
inline constexpr const char* kSphericalLaea =
    "refused: the engine computes Lambert azimuthal equal area on a sphere only";
inline constexpr const char* kNoNzgd2000 = "refused: NZGD2000 is not in the datum table";
inline constexpr const char* kWrongSide =
    "the output's upper-left corner is chosen by comparing the chart's lower-right corner with "
    "its upper-left one; turned this far that takes the wrong side, and the output holds none "
    "of the chart";
inline constexpr const char* kFourCorners =
    "the extent comes from the four corners of the input grid, so the edges that bow out in the "
    "output are cut off";
inline constexpr const char* kUnrotatedCorners =
    "the extent of a skewed chart comes from the unrotated grid's corners, not the rotated "
    "raster's edge";

inline constexpr KnownFault kKnownFaults[] = {
    // Systems the engine or the datum table lacks.
    {nullptr, 3857, kConverts, kNoWebMercator},
    {nullptr, 3572, kConverts, kSphericalLaea},
    {nullptr, 3573, kConverts, kSphericalLaea},
    {nullptr, 2193, kConverts, kNoNzgd2000},
    {nullptr, 3851, kConverts, kNoNzgd2000},
    // GeoTIFF keys without the code.
    {nullptr, 2261, kNamesCode, kNoCode},
    {nullptr, 2264, kNamesCode, kNoCode},
    {nullptr, 3031, kNamesCode, kNoCode},
    {nullptr, 3338, kNamesCode, kNoCode},
    {nullptr, 3395, kNamesCode, kNoCode},
    {nullptr, 3413, kNamesCode, kNoCode},
    {nullptr, 3452, kNamesCode, kNoCode},
    {nullptr, 3978, kNamesCode, kNoCode},
    {nullptr, 3994, kNamesCode, kNoCode},
    {nullptr, 3995, kNamesCode, kNoCode},
    {nullptr, 5070, kNamesCode, kNoCode},
    {nullptr, 26849, kNamesCode, kNoCode},
    // Outputs beside the chart.
    {"11361_2", 3413, kAgrees | kHoldsOwnExtent, kWrongSide},
    {"11370_2", 3413, kAgrees | kHoldsOwnExtent | kCompactExtent, kWrongSide},
    {"16004_1", 3413, kAgrees | kHoldsOwnExtent, kWrongSide},
    {"16004_1", 3995, kAgrees | kHoldsOwnExtent, kWrongSide},
    {"NZ61401", 3031, kAgrees | kHoldsOwnExtent, kWrongSide},
    // Charts cut off: 16004_1 loses 385 px (27 km) of its bottom edge in UTM
    // 6, 54 px in Alaska Albers; Lambert 14982_1 2 to 4 px north and south.
    {"16004_1", 32606, kHoldsOwnExtent, kFourCorners},
    {"16004_1", 26906, kHoldsOwnExtent, kFourCorners},
    {"16004_1", 3338, kHoldsOwnExtent, kFourCorners},
    {"14982_1", 3395, kHoldsOwnExtent, kFourCorners},
    {"14982_1", 4326, kHoldsOwnExtent, kFourCorners},
    {"14982_1", 4269, kHoldsOwnExtent, kFourCorners},
    // Skewed charts: cut off (12205_12 3.6 px east, 14771_1 7 to 10 px
    // north) or with empty margins (up to 1.97 times gdalwarp's extent).
    {"12205_12", 3395, kHoldsOwnExtent, kUnrotatedCorners},
    {"12205_12", 4326, kHoldsOwnExtent, kUnrotatedCorners},
    {"12205_12", 4269, kHoldsOwnExtent, kUnrotatedCorners},
    {"14771_1", 3395, kHoldsOwnExtent, kUnrotatedCorners},
    {"14771_1", 4326, kHoldsOwnExtent, kUnrotatedCorners},
    {"12205_12", 3413, kCompactExtent, kUnrotatedCorners},
    {"12205_12", 5070, kCompactExtent, kUnrotatedCorners},
    {"14771_1", 5070, kCompactExtent, kUnrotatedCorners},
    {"14771_1", 3978, kCompactExtent, kUnrotatedCorners},
    // Map tiles (epsg 0) of charts whose header fit misses their reference
    // points by several pixels: placed 3 to 6 px off at their highest zoom.
    {"14771_1", 0, kAgrees,
     "the header's fit, used by default, misses the reference points by several pixels"},
    {"14982_1", 0, kAgrees,
     "the header's fit, used by default, misses the reference points by several pixels"},
};

}  // namespace sweep
