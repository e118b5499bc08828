// The faults the sweeps find today, in one place, each with its reason. A
// check listed here for a case is reported instead of failing; once a mend
// makes that check pass, the case fails until the check is taken out of its
// entry (or the entry out of the list), so each case becomes strict as soon
// as it is fixed and stays so.
#pragma once

#include <array>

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

// None today. An entry names the chart (nullptr: every chart in that system),
// the system (0: the map tiles), the checks and why, e.g.
//   {"16004_1", 3413, kAgrees | kHoldsOwnExtent, "the output lies beside the chart"},
inline constexpr std::array<KnownFault, 0> kKnownFaults{};

}  // namespace sweep
