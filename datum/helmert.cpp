// Seven-parameter Helmert shifts between earth-centred coordinates, and the
// conversions between those and geodetic latitude and longitude that carry
// a point from one ellipsoid to another.
#include <cmath>

#include "datum/datum.h"

namespace {

constexpr double kArcSecond = 4.84813681109535993589914102357947975e-6;  // radians

}  // namespace

void geodetic_to_geocentric(double lat, double lon, double a, double b, double xyz[3]) {
    const double es = 1.0 - (b / a) * (b / a);
    const double s = std::sin(lat), c = std::cos(lat);
    const double n = a / std::sqrt(1.0 - es * s * s);
    xyz[0] = n * c * std::cos(lon);
    xyz[1] = n * c * std::sin(lon);
    xyz[2] = n * (1.0 - es) * s;
}

// Iterated on the latitude with the height eliminated the way that stays
// exact at the poles (h = p cos + z sin - a sqrt(1 - es sin^2)); five rounds
// take a point within 1e-14 radians of the surface's latitude.
void geocentric_to_geodetic(const double xyz[3], double a, double b, double* lat, double* lon) {
    const double es = 1.0 - (b / a) * (b / a);
    const double p = std::hypot(xyz[0], xyz[1]);
    const double z = xyz[2];
    *lon = std::atan2(xyz[1], xyz[0]);
    double phi = std::atan2(z, p * (1.0 - es));
    for (int i = 0; i < 6; ++i) {
        const double s = std::sin(phi), c = std::cos(phi);
        const double w = std::sqrt(1.0 - es * s * s);
        const double n = a / w;
        const double h = p * c + z * s - a * w;
        const double next = std::atan2(z, p * (1.0 - es * n / (n + h)));
        const bool done = std::fabs(next - phi) < 1e-15;
        phi = next;
        if (done) break;
    }
    *lat = phi;
}

// The linear form for the small rotations of datum shifts, as TOWGS84
// defines it: x' = t + m (I + W) x with W x = w cross x. Back is its exact
// inverse, (I + W)^-1 = (I - W + w w^T) / (1 + |w|^2).
void helmert_apply(const HelmertShift& t, bool forward, const double in[3], double out[3]) {
    const double rx = t.rx * kArcSecond, ry = t.ry * kArcSecond, rz = t.rz * kArcSecond;
    const double m = 1.0 + t.scale_ppm * 1e-6;
    if (forward) {
        out[0] = t.tx + m * (in[0] - rz * in[1] + ry * in[2]);
        out[1] = t.ty + m * (rz * in[0] + in[1] - rx * in[2]);
        out[2] = t.tz + m * (-ry * in[0] + rx * in[1] + in[2]);
        return;
    }
    const double x = (in[0] - t.tx) / m, y = (in[1] - t.ty) / m, z = (in[2] - t.tz) / m;
    const double dot = rx * x + ry * y + rz * z;
    const double norm = 1.0 + rx * rx + ry * ry + rz * rz;
    out[0] = (x + rz * y - ry * z + rx * dot) / norm;
    out[1] = (-rz * x + y + rx * z + ry * dot) / norm;
    out[2] = (ry * x - rx * y + z + rz * dot) / norm;
}
