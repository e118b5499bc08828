// General Vertical Near-Side Perspective (code 15) on the sphere, both
// directions, after Snyder chapter 23. The point of view is h metres above
// the surface.
#include <cmath>

#include "gctp/azimuthal.h"
#include "gctp/gctp_internal.h"

namespace {

// Maps the part of the sphere visible from a point at finite height, with p as the one value added
// to the azimuthal frame. Setup must derive p before either transform runs, since the horizon, the
// radial scale and the edge of the map all follow from it. The forward direction rejects points
// past the horizon, and the inverse rejects map radii outside the horizon's image.
struct GvnspState : AzimuthalFrame {
    double p = 0.0;  // distance of the point of view from the centre, in radii
};
void gvnsp_setup(GvnspState& k, engine::Messages* m, double r, double h, double center_long,
                 double center_lat, double false_east, double false_north) {
    set_azimuthal_frame(k, r, center_long, center_lat, false_east, false_north);
    k.p = 1.0 + h / r;

    report_title(m, GVNSP);
    radius(m, r);
    genrpt(m, h, "Height of Point Above Surface of Sphere:");
    cenlon(m, center_long);
    cenlat(m, center_lat);
    offsetp(m, false_east, false_north);
}

long gvnsp_for(const GvnspState& k, double lon, double lat, double* x, double* y,
               const engine::Call& call) {
    const AzimuthalTerms t = azimuthal_terms(k, lon, lat, call);
    // Beyond the horizon seen from the point of view.
    if (t.cos_c < 1.0 / k.p) {
        call.failure("gvnsp-for", "Point cannot be projected");
        return 153;
    }
    // With h equal to r, p is 2 and the horizon lies at cos_c = 0.5; there the factor is 1 / 1.5,
    // giving a radius of 0.667 * 0.866 = 0.577 sphere radii.
    const double ksp = (k.p - 1.0) / (k.p - t.cos_c);
    *x = k.false_easting + k.r_major * ksp * t.east;
    *y = k.false_northing + k.r_major * ksp * t.north;
    return 0;
}

long gvnsp_inv(const GvnspState& k, double x, double y, double* lon, double* lat,
               const engine::Call& call) {
    x -= k.false_easting;
    y -= k.false_northing;
    const double rh = std::sqrt(x * x + y * y);
    const double r = rh / k.r_major;
    const double con = k.p - 1.0;
    const double com = k.p + 1.0;
    // The horizon's image has radius sqrt((p - 1) / (p + 1)), which is 0.577 for p = 2, matching
    // the forward limit.
    if (r > std::sqrt(con / com)) {
        call.failure("gvnsp-for", "Input data error");
        return 155;
    }
    // Must come before the division by r below.
    if (rh <= GCTP_EPSLN) {
        *lon = k.lon_center;
        *lat = k.lat_origin;
        return 0;
    }
    // The root falls to 0 at the horizon, where rounding may push it just below, hence the clamp
    // before the square root.
    const double root = 1.0 - r * r * com / con;
    const double sin_c = (k.p - std::sqrt(root > 0.0 ? root : 0.0)) / (con / r + r / con);
    const double c = asinz(sin_c);
    azimuthal_inverse(k, x, y, rh, std::sin(c), std::cos(c), lon, lat, call);
    return 0;
}

}  // namespace

long make_gvnsp(const Init& init, ProjectionPtr* out, double r, double h, double center_long,
                double center_lat, double false_east, double false_north) {
    GvnspState k;
    gvnsp_setup(k, init.messages, r, h, center_long, center_lat, false_east, false_north);
    *out = projection_of<gvnsp_for, gvnsp_inv>(GVNSP, k);
    return 0;
}
