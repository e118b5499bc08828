// One projection of the family set up through the engine's dispatch, the
// way a conversion sets it up: a code, a datum and the 15 parameters.
#pragma once

#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>

#include "gctp/gctp_internal.h"

namespace family {

constexpr double D2R = 0.017453292519943295;
constexpr double SPHERE = 6370997.0;
constexpr long SPHERE_DATUM = 19;
constexpr long WGS84_DATUM = 12;

// Degrees in the packed DDDMMMSSS.SS form of the parameters.
inline double packed(double deg) {
    const double a = std::fabs(deg);
    const double d = std::trunc(a);
    const double m = std::trunc((a - d) * 60.0 + 1e-9);
    const double s = (a - d - m / 60.0) * 3600.0;
    const double p = d * 1000000.0 + m * 1000.0 + (s < 0.0 ? 0.0 : s);
    return deg < 0.0 ? -p : p;
}

struct System {
    long code = 0;
    long datum = SPHERE_DATUM;
    double parm[GCTP_NPARMS] = {};
};

// A system from its code, datum and the parameters that are not 0.
inline System make_system(long code, long datum,
                          std::initializer_list<std::pair<int, double>> parm = {}) {
    System s;
    s.code = code;
    s.datum = datum;
    for (const auto& [i, v] : parm) s.parm[i] = v;
    return s;
}

// Both halves of a system, initialised by for_init and inv_init into
// tables of their own. Degrees in and out on the geographic side.
class Halves {
public:
    explicit Halves(const System& s) : code_(s.code) {
        for_init(s.code, 0, s.parm, s.datum, &fwd_status, fwd_);
        inv_init(s.code, 0, s.parm, s.datum, &inv_status, inv_);
    }
    long fwd_status = -99;
    long inv_status = -99;

    bool ready() const { return fwd_status == 0 && inv_status == 0 && fwd_[code_] && inv_[code_]; }

    long forward(double lon_deg, double lat_deg, double* x, double* y) const {
        return fwd_[code_](lon_deg * D2R, lat_deg * D2R, x, y);
    }
    long inverse(double x, double y, double* lon_deg, double* lat_deg) const {
        double lon = 0.0, lat = 0.0;
        const long status = inv_[code_](x, y, &lon, &lat);
        *lon_deg = lon / D2R;
        *lat_deg = lat / D2R;
        return status;
    }

private:
    long code_;
    GctpTransform fwd_[GCTP_MAXPROJ + 1] = {};
    GctpTransform inv_[GCTP_MAXPROJ + 1] = {};
};

// Longitude difference brought into [-180, 180).
inline double lon_diff(double a, double b) {
    return std::remainder(a - b, 360.0);
}

}  // namespace family
