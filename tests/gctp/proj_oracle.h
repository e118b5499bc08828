// PROJ used as a black-box reference for the projection tests: one
// projection definition, forward and inverse in degrees and metres.
#pragma once

#include <proj.h>

#include <cmath>
#include <string>

namespace vt {

class ProjOracle {
public:
    explicit ProjOracle(const std::string& definition)
        : ctx_(proj_context_create()), pj_(proj_create(ctx_, definition.c_str())) {}
    ~ProjOracle() {
        if (pj_) proj_destroy(pj_);
        proj_context_destroy(ctx_);
    }
    ProjOracle(const ProjOracle&) = delete;
    ProjOracle& operator=(const ProjOracle&) = delete;

    bool ok() const { return pj_ != nullptr; }

    bool forward(double lon_deg, double lat_deg, double* x, double* y) const {
        PJ_COORD c = proj_coord(lon_deg * kD2R, lat_deg * kD2R, 0, 0);
        c = proj_trans(pj_, PJ_FWD, c);
        *x = c.xy.x;
        *y = c.xy.y;
        return std::isfinite(*x) && std::isfinite(*y);
    }

    bool inverse(double x, double y, double* lon_deg, double* lat_deg) const {
        PJ_COORD c = proj_coord(x, y, 0, 0);
        c = proj_trans(pj_, PJ_INV, c);
        *lon_deg = c.lp.lam / kD2R;
        *lat_deg = c.lp.phi / kD2R;
        return std::isfinite(*lon_deg) && std::isfinite(*lat_deg);
    }

private:
    static constexpr double kD2R = 0.017453292519943295;
    PJ_CONTEXT* ctx_;
    PJ* pj_;
};

// Ground distance in metres between two nearby geographic points (degrees).
inline double ground_distance(double lon1, double lat1, double lon2, double lat2) {
    constexpr double kMetresPerDegree = 111320.0;
    double dlat = (lat2 - lat1) * kMetresPerDegree;
    double dlon = (lon2 - lon1) * kMetresPerDegree * std::cos(lat1 * 0.017453292519943295);
    return std::hypot(dlat, dlon);
}

}  // namespace vt
