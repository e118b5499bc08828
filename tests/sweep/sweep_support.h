// What both sweeps share: the known faults applied to a case's checks, and
// a row of the sweep's table.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "support/test_support.h"
#include "sweep/known_faults.h"

namespace sweep {

inline bool have_gdal() {
    static const bool found = std::system("gdalwarp --version >/dev/null 2>&1") == 0;
    return found;
}

inline std::string chart_path(const std::string& name) {
    return vt::shared_dir() + "/charts/" + name + ".KAP";
}

inline const char* check_name(unsigned check) {
    switch (check) {
        case kConverts: return "the conversion";
        case kAgrees: return "the colours within one pixel of gdalwarp's";
        case kHoldsOwnExtent: return "gdalwarp's own extent inside ours";
        case kCompactExtent: return "our extent no larger than needed";
        case kNamesCode: return "the EPSG code in the GeoTIFF keys";
    }
    return "?";
}

// What a case found: the checks it got to, and those that failed with why.
struct Findings {
    unsigned evaluated = 0, failed = 0;
    std::map<unsigned, std::string> why;
    void pass(unsigned check) { evaluated |= check; }
    void fail(unsigned check, const std::string& text) {
        evaluated |= check;
        failed |= check;
        why[check] = text;
    }
};

// Each failed check fails the case unless a known fault lists it; each
// listed check that passed fails it too, so that its entry is mended.
inline void judge(const std::string& chart, int epsg, const Findings& found) {
    unsigned known = 0;
    for (const KnownFault& f : kKnownFaults) {
        if (f.epsg != epsg || (f.chart && chart != f.chart)) continue;
        known |= f.checks;
        for (unsigned check = 1; check <= kNamesCode; check <<= 1) {
            if ((f.checks & check) == 0) continue;
            if (found.failed & check)
                std::printf("known fault, %s: %s\n", check_name(check), f.reason);
            else if (found.evaluated & check)
                ADD_FAILURE() << check_name(check) << " now passes, but tests/sweep/known_faults.h "
                              << "still lists it as a fault (" << f.reason
                              << "): take the check out of the entry";
        }
    }
    for (unsigned check = 1; check <= kNamesCode; check <<= 1)
        if ((found.failed & check) && !(known & check))
            ADD_FAILURE() << "fails: " << check_name(check) << ": " << found.why.at(check);
}

// One row of the sweep's table: printed, and appended to the file that
// VORENZA_SWEEP_TABLE names (tools/scripts/sweep-table puts them together).
inline void table_row(const std::string& row) {
    std::printf("sweep: %s\n", row.c_str());
    testing::Test::RecordProperty("sweep_row", row);
    if (const char* path = std::getenv("VORENZA_SWEEP_TABLE")) {
        if (FILE* f = std::fopen(path, "a")) {
            // One write a row: cases run at once append whole lines.
            const std::string line = row + "\n";
            std::fwrite(line.data(), 1, line.size(), f);
            std::fclose(f);
        }
    }
}

}  // namespace sweep
