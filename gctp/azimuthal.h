// Arithmetic shared by the spherical azimuthal projections (Stereographic,
// Lambert Azimuthal Equal Area, Azimuthal Equidistant, Gnomonic,
// Orthographic, Vertical Perspective): the great-circle terms of a point
// seen from the centre, and the inverse from the angular distance c.
// Each projection keeps its own state; this only holds the formulas.
#pragma once

#include <cmath>

#include "gctp/gctp.h"

struct AzimuthalCentre {
    double lon = 0.0, lat = 0.0;
    double sin_lat = 0.0, cos_lat = 0.0;
};

inline AzimuthalCentre azimuthal_centre(double lon, double lat) {
    AzimuthalCentre c;
    c.lon = lon;
    c.lat = lat;
    gctpsincos(lat, &c.sin_lat, &c.cos_lat);
    return c;
}

// A point relative to the centre (Snyder chapter 20, without the radial
// scale): cos_c is the cosine of its angular distance, (east, north) the
// direction in which it lies, of length sin c.
struct AzimuthalTerms {
    double cos_c;
    double east;
    double north;
};

inline AzimuthalTerms azimuthal_terms(const AzimuthalCentre& c, double lon, double lat) {
    const double dlon = adjust_lon(lon - c.lon);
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
inline void azimuthal_inverse(const AzimuthalCentre& c, double x, double y, double rh, double sin_c,
                              double cos_c, double* lon, double* lat) {
    const double ex = x / rh * sin_c;
    const double ny = y / rh * sin_c;
    const double up = cos_c * c.sin_lat + ny * c.cos_lat;
    const double across = c.cos_lat * cos_c - ny * c.sin_lat;
    *lat = std::atan2(up, std::hypot(ex, across));
    *lon = adjust_lon(c.lon + std::atan2(ex, across));
}
