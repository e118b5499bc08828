// Interrupted Mollweide (code 26) on the sphere, both directions: three
// Mollweide lobes in each hemisphere, interrupted over the land masses so
// that the oceans stay whole. Each lobe has its own central meridian and
// sits at its own place along the equator.
#include <cmath>

#include "gctp/gctp_internal.h"
#include "gctp/pseudocyl.h"

namespace {

const double kXScale = 2.0 * std::sqrt(2.0) / GCTP_PI;
const double kYScale = std::sqrt(2.0);
constexpr int kPatience = 50;
constexpr int kMaxSteps = 100;
constexpr int kLobes = 6;
constexpr int kInBreak = -2;
// Keeps cos(theta) away from 0 in the inverse at the pole lines.
constexpr double kMaxSinTheta = 0.999999999999;

// A lobe, in degrees: its central meridian, the longitude offsets of its
// west and east edges from it, and the place of the central meridian along
// the equator (x / (kXScale R), as a longitude).
struct Lobe {
    double center, west, east, place;
};
// 0-2 north, 3-5 south, each hemisphere from west to east on the map.
constexpr Lobe kLobe[kLobes] = {
    {60, -40, 50, -140},   // 20E to 110E
    {-170, -80, 70, -10},  // 110E to 100W
    {-30, -70, 50, 130},   // 100W to 20E
    {90, -70, 50, -110},   // 20E to 140E
    {-140, -80, 70, 20},   // 140E to 70W
    {-20, -50, 40, 140},   // 70W to 20E
};

struct ImolwState {
    double r = 0.0;
    double center[kLobes] = {};
    double west[kLobes] = {};  // longitude offsets from the central meridian
    double east[kLobes] = {};
    double feast[kLobes] = {};  // x of each central meridian
};
void imolw_setup(ImolwState& k, engine::Messages* m, double r) {
    k.r = r;
    for (int i = 0; i < kLobes; ++i) {
        k.center[i] = kLobe[i].center * GCTP_D2R;
        k.west[i] = kLobe[i].west * GCTP_D2R;
        k.east[i] = kLobe[i].east * GCTP_D2R;
        k.feast[i] = kXScale * r * kLobe[i].place * GCTP_D2R;
    }

    report_title(m, IMOLL);
    radius(m, r);
}

// The lobe of a point on the sphere: the one whose span holds the
// longitude. Each hemisphere has one lobe across the 180th meridian; it
// takes what the other two leave.
int lobe_of(double lon, double lat, const engine::Call& call) {
    const double deg = call.adjust_lon(lon) / GCTP_D2R;
    const int first = lat >= 0.0 ? 0 : 3;
    int across = first;
    for (int i = first; i < first + 3; ++i) {
        const double west = kLobe[i].center + kLobe[i].west;
        const double east = kLobe[i].center + kLobe[i].east;
        if (west < -180.0 || east > 180.0) {
            across = i;
            continue;
        }
        if (deg >= west && deg < east) return i;
    }
    return across;
}

// The lobe of a map point, by the stretch of the equator below or above it.
int lobe_at(const ImolwState& k, double x, double y) {
    const int first = y >= 0.0 ? 0 : 3;
    for (int i = first; i < first + 2; ++i)
        if (x < k.feast[i] + kXScale * k.r * k.east[i]) return i;
    return first + 2;
}

long imolw_for(const ImolwState& k, double lon, double lat, double* x, double* y,
               const engine::Call& call) {
    const int lobe = lobe_of(lon, lat, call);
    const double dlon = call.adjust_lon(lon - k.center[lobe]);
    const AuxiliaryAngle aux = auxiliary_angle(GCTP_PI * std::sin(lat), kMaxSteps);
    // A slow iteration is only reported; the point is projected regardless.
    for (int i = kPatience; i < aux.steps; ++i)
        call.failure("IntMoll-forward", "Iteration failed to converge");
    const double theta = 0.5 * aux.t;
    *x = k.feast[lobe] + kXScale * k.r * dlon * std::cos(theta);
    *y = kYScale * k.r * std::sin(theta);
    return 0;
}

long imolw_inv(const ImolwState& k, double x, double y, double* lon, double* lat,
               const engine::Call& call) {
    const int lobe = lobe_at(k, x, y);
    x -= k.feast[lobe];
    double arg = y / (kYScale * k.r);
    if (std::fabs(arg) > kMaxSinTheta) arg = arg < 0.0 ? -kMaxSinTheta : kMaxSinTheta;
    const double theta = std::asin(arg);
    const double dlon = x / (kXScale * k.r * std::cos(theta));
    // Map points in the gaps between lobes belong to no place on the sphere.
    if (dlon < k.west[lobe] - GCTP_EPSLN || dlon > k.east[lobe] + GCTP_EPSLN) return kInBreak;
    *lon = call.adjust_lon(k.center[lobe] + dlon);
    *lat = asinz((2.0 * theta + std::sin(2.0 * theta)) / GCTP_PI);
    return 0;
}

}  // namespace

long make_imolw(const Init& init, ProjectionPtr* out, double r) {
    ImolwState k;
    imolw_setup(k, init.messages, r);
    *out = projection_of<imolw_for, imolw_inv>(IMOLL, k);
    return 0;
}
