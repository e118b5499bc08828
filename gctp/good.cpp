// Goode's Homolosine (code 24) on the sphere, interrupted, both directions:
// Sinusoidal between the latitudes 40 degrees 44 minutes 11.8 seconds north
// and south, where its parallels are as long as Mollweide's, and Mollweide
// (shifted to meet it) beyond. Two lobes in the north, four in the south,
// each with its own central meridian; x counts from the Greenwich meridian.
#include <cmath>

#include "gctp/gctp_internal.h"
#include "gctp/pseudocyl.h"

namespace {

constexpr double kLimit = 0.710987989993;            // 40 deg 44' 11.8", radians
constexpr double kMollweideShift = 0.0528035274542;  // Mollweide y minus Sinusoidal y there
const double kXScale = 2.0 * std::sqrt(2.0) / GCTP_PI;
const double kYScale = std::sqrt(2.0);
constexpr int kMaxSteps = 50;
constexpr int kLobes = 12;
constexpr int kInBreak = -2;

// A lobe: its central meridian and the longitudes it spans, in degrees.
struct Lobe {
    double center, west, east;
};
// 0-1 north beyond the limit, 2-3 north Sinusoidal, 4-7 south Sinusoidal,
// 8-11 south beyond the limit.
constexpr Lobe kLobe[kLobes] = {
    {-100, -180, -40},  {30, -40, 180},   {-100, -180, -40}, {30, -40, 180},
    {-160, -180, -100}, {-60, -100, -20}, {20, -20, 80},     {140, 80, 180},
    {-160, -180, -100}, {-60, -100, -20}, {20, -20, 80},     {140, 80, 180},
};

struct GoodState {
    double r = 0.0;
    double center[kLobes] = {};  // radians
    double west[kLobes] = {};
    double east[kLobes] = {};
    double feast[kLobes] = {};  // x of each central meridian
};
void good_setup(GoodState& k, engine::Messages* m, double r) {
    k.r = r;
    for (int i = 0; i < kLobes; ++i) {
        k.center[i] = kLobe[i].center * GCTP_D2R;
        k.west[i] = kLobe[i].west * GCTP_D2R;
        k.east[i] = kLobe[i].east * GCTP_D2R;
        k.feast[i] = r * k.center[i];
    }

    report_title(m, GOOD);
    radius(m, r);
}

bool mollweide_band(int lobe) {
    return lobe < 2 || lobe >= 8;
}

// The lobe of a point on the sphere.
int lobe_of(const GoodState& k, double lon, double lat) {
    int first, count;
    if (lat >= kLimit) {
        first = 0, count = 2;
    } else if (lat >= 0.0) {
        first = 2, count = 2;
    } else if (lat > -kLimit) {
        first = 4, count = 4;
    } else {
        first = 8, count = 4;
    }
    for (int i = first; i < first + count - 1; ++i)
        if (lon <= k.east[i]) return i;
    return first + count - 1;
}

// The lobe of a map point: the one whose equator stretch lies above or below x.
int lobe_at(const GoodState& k, double x, double y) {
    int first, count;
    if (y >= k.r * kLimit) {
        first = 0, count = 2;
    } else if (y >= 0.0) {
        first = 2, count = 2;
    } else if (y >= -k.r * kLimit) {
        first = 4, count = 4;
    } else {
        first = 8, count = 4;
    }
    for (int i = first; i < first + count - 1; ++i)
        if (x <= k.r * k.east[i]) return i;
    return first + count - 1;
}

long good_for(const GoodState& k, double lon, double lat, double* x, double* y,
              const engine::Call& call) {
    const int lobe = lobe_of(k, call.adjust_lon(lon), lat);
    const double dlon = call.adjust_lon(lon - k.center[lobe]);
    if (!mollweide_band(lobe)) {
        *x = k.feast[lobe] + k.r * dlon * std::cos(lat);
        *y = k.r * lat;
        return 0;
    }
    const AuxiliaryAngle aux = auxiliary_angle(GCTP_PI * std::sin(lat), kMaxSteps);
    if (!aux.converged) {
        call.failure("goode-forward", "Iteration failed to converge");
        return 251;
    }
    const double theta = 0.5 * aux.t;
    *x = k.feast[lobe] + kXScale * k.r * dlon * std::cos(theta);
    *y = k.r * (kYScale * std::sin(theta) - (lat < 0.0 ? -kMollweideShift : kMollweideShift));
    return 0;
}

long good_inv(const GoodState& k, double x, double y, double* lon, double* lat,
              const engine::Call& call) {
    const int lobe = lobe_at(k, x, y);
    x -= k.feast[lobe];
    double dlon;
    if (mollweide_band(lobe)) {
        const double arg =
            (y + (y < 0.0 ? -kMollweideShift : kMollweideShift) * k.r) / (kYScale * k.r);
        if (std::fabs(arg) > 1.0) {
            call.failure("goode-inverse", "Input data error");
            return 252;
        }
        const double theta = std::asin(arg);
        const double cos_theta = std::cos(theta);
        dlon = cos_theta > 0.0 ? x / (kXScale * k.r * cos_theta) : 0.0;
        const double sin_phi = (2.0 * theta + std::sin(2.0 * theta)) / GCTP_PI;
        if (std::fabs(sin_phi) > 1.0) {
            call.failure("goode-inverse", "Input data error");
            return 252;
        }
        *lat = std::asin(sin_phi);
    } else {
        const double phi = y / k.r;
        if (std::fabs(phi) > GCTP_HALF_PI) {
            call.failure("goode-inverse", "Input data error");
            return 252;
        }
        const double cos_phi = std::cos(phi);
        dlon = std::fabs(std::fabs(phi) - GCTP_HALF_PI) > GCTP_EPSLN ? x / (k.r * cos_phi) : 0.0;
        *lat = phi;
    }
    // Map points in the gaps between lobes belong to no place on the sphere.
    const double lambda = k.center[lobe] + dlon;
    if (lambda < k.west[lobe] - GCTP_EPSLN || lambda > k.east[lobe] + GCTP_EPSLN) return kInBreak;
    *lon = call.adjust_lon(lambda);
    return 0;
}

}  // namespace

long make_good(const Init& init, ProjectionPtr* out, double r) {
    GoodState k;
    good_setup(k, init.messages, r);
    *out = projection_of<good_for, good_inv>(GOOD, k);
    return 0;
}
