// Arithmetic shared by the spherical azimuthal projections (Stereographic,
// Lambert Azimuthal Equal Area, Azimuthal Equidistant, Gnomonic,
// Orthographic, Vertical Perspective): the great-circle terms of a point
// seen from the centre, and the inverse from the angular distance c.
// Each projection keeps its own constants; this only holds the formulas.
#pragma once

#include <cmath>

#include "gctp/gctp_internal.h"

// The frame of an azimuthal projection with the sine and cosine of its
// centre's latitude.
struct AzimuthalFrame : ProjFrame {
    double sin_lat = 0.0, cos_lat = 0.0;
};

inline void set_azimuthal_frame(AzimuthalFrame& f, double r, double lon, double lat,
                                double false_easting, double false_northing) {
    set_frame(f, r, r, lon, lat, false_easting, false_northing);
    gctpsincos(lat, &f.sin_lat, &f.cos_lat);
}

// A point relative to the centre (Snyder chapter 20, without the radial
// scale): cos_c is the cosine of its angular distance, (east, north) the
// direction in which it lies, of length sin c.
struct AzimuthalTerms {
    double cos_c;
    double east;
    double north;
};

inline AzimuthalTerms azimuthal_terms(const AzimuthalFrame& c, double lon, double lat,
                                      const engine::Call& call) {
    const double dlon = call.adjust_lon(lon - c.lon_center);
    double sin_phi, cos_phi, sin_dl, cos_dl;
    gctpsincos(lat, &sin_phi, &cos_phi);
    gctpsincos(dlon, &sin_dl, &cos_dl);
    return {c.sin_lat * sin_phi + c.cos_lat * cos_phi * cos_dl, cos_phi * sin_dl,
            c.cos_lat * sin_phi - c.sin_lat * cos_phi * cos_dl};
}

// Latitude and longitude of the point at angular distance c (sin_c, cos_c)
// from the centre, in the direction of (x, y) whose length is rh > 0
// (Snyder chapter 20). Both come from atan2 so that neither loses
// precision near a pole or near the centre's meridian.
inline void azimuthal_inverse(const AzimuthalFrame& c, double x, double y, double rh, double sin_c,
                              double cos_c, double* lon, double* lat, const engine::Call& call) {
    const double ex = x / rh * sin_c;
    const double ny = y / rh * sin_c;
    const double up = cos_c * c.sin_lat + ny * c.cos_lat;
    const double across = c.cos_lat * cos_c - ny * c.sin_lat;
    *lat = std::atan2(up, std::hypot(ex, across));
    *lon = call.adjust_lon(c.lon_center + std::atan2(ex, across));
}
