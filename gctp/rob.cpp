// Robinson (code 21) on the sphere, both directions: Robinson's table of
// parallel lengths and distances from the equator in 5-degree steps, read
// with the second-difference (Stirling) interpolation of Snyder's Robinson
// formulas. The inverse solves the interpolated distance for the latitude.
#include <cmath>

#include "gctp/gctp_internal.h"

namespace {

// Rows from 5 degrees south (mirroring 5 north, so the first interval has
// a row on each side) to the pole.
constexpr int kRows = 20;
constexpr double kLength[kRows] = {0.9986, 1.0000, 0.9986, 0.9954, 0.9900, 0.9822, 0.9730,
                                   0.9600, 0.9427, 0.9216, 0.8962, 0.8679, 0.8350, 0.7986,
                                   0.7597, 0.7186, 0.6732, 0.6213, 0.5722, 0.5322};
constexpr double kDistance[kRows] = {-0.0620, 0.0000, 0.0620, 0.1240, 0.1860, 0.2480, 0.3100,
                                     0.3720,  0.4340, 0.4958, 0.5571, 0.6176, 0.6769, 0.7346,
                                     0.7903,  0.8435, 0.8936, 0.9394, 0.9761, 1.0000};
constexpr double kLengthScale = 0.9858;
constexpr double kStep = 5.0 * GCTP_D2R;
constexpr int kMaxIterations = 75;

struct RobState : ProjFrame {
    double length[kRows] = {};  // the length column times 0.9858
};
void rob_setup(RobState& k, engine::Messages* m, double r, double center_long, double false_east,
               double false_north) {
    set_frame(k, r, r, center_long, 0.0, false_east, false_north);
    for (int i = 0; i < kRows; ++i) k.length[i] = kLength[i] * kLengthScale;

    report_title(m, ROBIN);
    radius(m, r);
    cenlon(m, center_long);
    offsetp(m, false_east, false_north);
}

// Interval of |lat| and the fraction p within it: rows row-1, row, row+1
// of the tables (row counted from the -5 degree row) around it.
void interval(double abs_lat, int* row, double* p) {
    double steps = abs_lat / kStep;
    if (!(steps >= 0.0)) steps = 0.0;  // not a number
    if (steps > kRows - 2.0) steps = kRows - 2.0;
    int ip = static_cast<int>(steps - GCTP_EPSLN);
    if (ip < 0) ip = 0;
    if (ip > kRows - 3) ip = kRows - 3;
    *row = ip + 1;
    *p = steps - ip;
}

// Stirling's formula with second differences, and its derivative in p.
double stirling(const double* t, int row, double p) {
    return t[row] + p * (t[row + 1] - t[row - 1]) / 2.0 +
           p * p * (t[row + 1] - 2.0 * t[row] + t[row - 1]) / 2.0;
}
double stirling_slope(const double* t, int row, double p) {
    return (t[row + 1] - t[row - 1]) / 2.0 + p * (t[row + 1] - 2.0 * t[row] + t[row - 1]);
}

long rob_for(const RobState& k, double lon, double lat, double* x, double* y,
             const engine::Call& call) {
    const double dlon = call.adjust_lon(lon - k.lon_center);
    int row;
    double p;
    interval(std::fabs(lat), &row, &p);
    *x = k.false_easting + k.r_major * stirling(k.length, row, p) * dlon;
    const double dist = k.r_major * stirling(kDistance, row, p) * GCTP_HALF_PI;
    *y = k.false_northing + (lat < 0.0 ? -dist : dist);
    return 0;
}

long rob_inv(const RobState& k, double x, double y, double* lon, double* lat,
             const engine::Call& call) {
    x -= k.false_easting;
    y -= k.false_northing;
    // Distance from the equator as a fraction of the pole's.
    const double target = std::fabs(y) / (k.r_major * GCTP_HALF_PI);
    if (!(target <= 1.0 + GCTP_EPSLN)) {
        call.failure("robinv-conv", "Too many iterations in inverse");
        return 234;
    }
    // Newton on the interpolated distance; the table rises steadily, so the
    // first guess from the row spacing at the equator is always close.
    double phi = target * GCTP_HALF_PI;
    int row = 1;
    double p = 0.0;
    for (int i = 0;; ++i) {
        if (i >= kMaxIterations) {
            call.failure("robinv-conv", "Too many iterations in inverse");
            return 234;
        }
        interval(phi, &row, &p);
        const double diff = stirling(kDistance, row, p) - target;
        const double step = diff / stirling_slope(kDistance, row, p) * kStep;
        phi -= step;
        if (phi < 0.0) phi = 0.0;
        if (phi > GCTP_HALF_PI) phi = GCTP_HALF_PI;
        if (std::fabs(step) <= 1.0e-13) break;
    }
    interval(phi, &row, &p);
    *lat = y < 0.0 ? -phi : phi;
    *lon = call.adjust_lon(k.lon_center + x / (k.r_major * stirling(k.length, row, p)));
    return 0;
}

}  // namespace

long make_rob(const Init& init, ProjectionPtr* out, double r, double center_long, double false_east,
              double false_north) {
    RobState k;
    rob_setup(k, init.messages, r, center_long, false_east, false_north);
    *out = projection_of<rob_for, rob_inv>(ROBIN, k);
    return 0;
}
