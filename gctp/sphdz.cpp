// Semi-major and semi-minor axes and the sphere radius for a spheroid or
// datum code.
#include <cmath>

#include "datum/datum.h"
#include "gctp/gctp_internal.h"

namespace {

struct Spheroid {
    double major;
    double minor;
};

constexpr int kSpheroids = 23;
constexpr Spheroid kSpheroid[kSpheroids] = {
    {6378206.4, 6356583.8},          // 0 Clark_1866
    {6378249.145, 6356514.86955},    // 1 Clark_1880
    {6377397.155, 6356078.96284},    // 2 Bessel
    {6378157.5, 6356772.2},          // 3 International 1967
    {6378388.0, 6356911.94613},      // 4 European Mean 1950
    {6378135.0, 6356750.519915},     // 5 WGS_72
    {6377276.3452, 6356075.4133},    // 6 Everest
    {6378145.0, 6356759.769356},     // 7 WGS_66
    {6378137.0, 6356752.31414},      // 8 GRS_1980
    {6377563.396, 6356256.91},       // 9 Airy
    {6377304.063, 6356103.039},      // 10 Modified_everest
    {6377340.189, 6356034.448},      // 11 Modified_Airy
    {6378137.0, 6356752.314245},     // 12 WGS_84
    {6378155.0, 6356773.3205},       // 13 Southeast_Asia
    {6378160.0, 6356774.719},        // 14 Australian National
    {6378245.0, 6356863.0188},       // 15 AFG
    {6378270.0, 6356794.343479},     // 16 Wake-Eniwetok_60
    {6378166.0, 6356784.283666},     // 17 Mercury_1960
    {6378150.0, 6356768.337303},     // 18 Modified Mercury 1968
    {6370997.0, 6370997.0},          // 19 sphere
    {6378200.0, 6356818.1696246},    // 20 (Old_Egyptian)
    {6378160.0, 6356774.71919825},   // 21 (SAD-69/Brazil, South_American_1969_mean)
    {6378155.0, 6356773.32047944},   // 22 (South_Asia)
};

// The spherical projections always use spheroid 19 unless the caller gives axes.
constexpr double kSphereRadius = 6370997.0;

void take(int code, double* r_major, double* r_minor, double* radius) {
    *r_major = kSpheroid[code].major;
    *r_minor = kSpheroid[code].minor;
    *radius = kSphereRadius;
}

}  // namespace

long sphdz(long isph, const double* parm, double* r_major, double* r_minor, double* radius,
           engine::Messages* messages) {
    if (isph < 0) {
        double t1 = std::fabs(parm[0]);
        double t2 = std::fabs(parm[1]);
        if (t1 > 0.0) {
            *r_major = t1;
            *radius = t1;
            if (t2 > 1.0)
                *r_minor = t2;
            else if (t2 > 0.0)
                *r_minor = t1 * std::sqrt(1.0 - t2);  // t2 is the eccentricity squared
            else
                *r_minor = t1;
        } else if (t2 > 0.0) {
            *r_major = kSpheroid[0].major;
            *r_minor = kSpheroid[0].minor;
            *radius = kSpheroid[0].major;
        } else {
            *r_major = *r_minor = *radius = kSphereRadius;
        }
        return 0;
    }
    if (isph < kSpheroids) {
        take(static_cast<int>(isph), r_major, r_minor, radius);
        return 0;
    }
    // A registered datum brings its own ellipsoid.
    if (const RuntimeDatum* d = runtime_datum(isph)) {
        *r_major = d->a;
        *r_minor = d->b;
        *radius = kSphereRadius;
        return 0;
    }
    if (const DatumRecord* rec = datum_record(isph)) {
        int code = rec->spheroid;
        take(code >= 0 && code < kSpheroids ? code : 0, r_major, r_minor, radius);
        return 0;
    }
    if (messages) {
        messages->failure("INFORMATIONAL", "Invalid spheroid selection");
        messages->failure("INFORMATIONAL", "Reset to 0");
    }
    take(0, r_major, r_minor, radius);
    return 0;
}
