// The least-squares grid over all REF points, and how far a grid is from the
// REF points.
//
// The grid model is the one a Grid holds: the stored raster turned back by an
// angle, then one pixel size per axis and an origin. For a fixed angle the
// two axes are two independent straight-line regressions of rotated pixel
// position on projected coordinate, and the sum of their squared residuals is
// a quadratic form in (cos, sin) of the angle, so the best angle is that
// form's principal axis: no iteration and no starting value to go wrong.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "bsb/bsb.h"

namespace {

// GRS 1980, the spheroid the chart fit projects on.
constexpr double kA = 6378137.0;
constexpr double kE2 = 0.0066943800229;
// A finite-difference step of about 6 m on the ground.
constexpr double kStep = 1e-6;

bool all_finite(std::initializer_list<double> values) {
    for (double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

}  // namespace

int fit_grid_to_refs(const std::vector<double>& x, const std::vector<double>& y,
                     const std::vector<double>& X, const std::vector<double>& Y,
                     double start_angle, bool angle_free, RefGridFit* fit) {
    const size_t n = x.size();
    if (n < 2 || y.size() != n || X.size() != n || Y.size() != n) return -2;
    double mx = 0, my = 0, mX = 0, mY = 0;
    for (size_t i = 0; i < n; ++i) {
        mx += x[i] / static_cast<double>(n);
        my += y[i] / static_cast<double>(n);
        mX += X[i] / static_cast<double>(n);
        mY += Y[i] / static_cast<double>(n);
    }
    double A = 0, B = 0, C = 0, D = 0, SXX = 0, SYY = 0, Sxx = 0, Syy = 0, Sxy = 0;
    for (size_t i = 0; i < n; ++i) {
        const double dx = x[i] - mx, dy = y[i] - my, dX = X[i] - mX, dY = Y[i] - mY;
        A += dX * dx;
        B += dX * dy;
        C += dY * dx;
        D += dY * dy;
        SXX += dX * dX;
        SYY += dY * dY;
        Sxx += dx * dx;
        Syy += dy * dy;
        Sxy += dx * dy;
    }
    if (!all_finite({mx, my, mX, mY, A, B, C, D, SXX, SYY, Sxx, Syy, Sxy})) return -2;
    if (!(SXX > 0.0) || !(SYY > 0.0)) return -2;

    double angle = start_angle;
    if (angle_free) {
        // Spread of the REF pixels across their best line: with (nearly)
        // collinear points the angle trades against the two pixel sizes.
        const double half_tr = 0.5 * (Sxx + Syy);
        const double root = std::hypot(0.5 * (Sxx - Syy), Sxy);
        const double across = std::sqrt(std::max(half_tr - root, 0.0) / static_cast<double>(n));
        const double along = std::sqrt((half_tr + root) / static_cast<double>(n));
        if (n < 3 || across < 10.0 || across < 0.01 * along) return -1;

        const double M11 = A * A / SXX + D * D / SYY;
        const double M22 = B * B / SXX + C * C / SYY;
        const double M12 = A * B / SXX - C * D / SYY;
        const double gap = 2.0 * std::hypot(0.5 * (M11 - M22), M12);
        if (!(gap > 1e-9 * (M11 + M22))) return -1;
        angle = 0.5 * std::atan2(2.0 * M12, M11 - M22);
        if (std::cos(angle) * A + std::sin(angle) * B < 0.0) angle += M_PI;
        // Report the angle in the header's turn.
        angle = start_angle + std::remainder(angle - start_angle, 2.0 * M_PI);
    }
    const double c = std::cos(angle), s = std::sin(angle);
    const double p = (c * A + s * B) / SXX;
    const double r = (c * D - s * C) / SYY;
    // Columns grow east and rows grow south in every grid this program uses.
    if (!(p > 0.0) || !(r < 0.0)) return -2;
    fit->angle = angle;
    fit->p = p;
    fit->q = (c * mx + s * my) - p * mX;
    fit->r = r;
    fit->t = (-s * mx + c * my) - r * mY;
    if (!all_finite({fit->angle, fit->p, fit->q, fit->r, fit->t})) return -2;
    return 0;
}

RefGridFit grid_of_header(const Grid& grid) {
    RefGridFit g;
    g.angle = grid.skewed ? grid.skew_angle : 0.0;
    const double rxm = grid.skewed ? grid.rot_xmin : 0.0;
    const double rym = grid.skewed ? grid.rot_ymin : 0.0;
    g.p = 1.0 / grid.xsize;
    g.q = rxm - grid.ulx / grid.xsize;
    g.r = 1.0 / grid.ysize;
    g.t = rym - grid.uly / grid.ysize;
    return g;
}

std::vector<RefGround> ref_ground_scales(const std::vector<double>& lon,
                                         const std::vector<double>& lat,
                                         const std::vector<double>& X, const std::vector<double>& Y,
                                         BSBForward forward) {
    std::vector<RefGround> out(lon.size());
    for (size_t i = 0; i < lon.size(); ++i) {
        double Xl = 0, Yl = 0, Xp = 0, Yp = 0;
        if (forward(lon[i] + kStep, lat[i], &Xl, &Yl) != 0 ||
            forward(lon[i], lat[i] + kStep, &Xp, &Yp) != 0)
            continue;
        // Projected metres per radian of longitude and of latitude.
        const double a = (Xl - X[i]) / kStep, b = (Xp - X[i]) / kStep;
        const double c = (Yl - Y[i]) / kStep, d = (Yp - Y[i]) / kStep;
        const double det = a * d - b * c;
        const double w = std::sqrt(1.0 - kE2 * std::sin(lat[i]) * std::sin(lat[i]));
        const double east = kA / w * std::cos(lat[i]);        // metres per radian
        const double north = kA * (1.0 - kE2) / (w * w * w);
        if (!all_finite({a, b, c, d, det}) || det == 0.0) continue;
        // Ground (east, north) from a projected step: radii times the inverse Jacobian.
        out[i] = {true, {east * d / det, -east * b / det, -north * c / det, north * a / det}};
    }
    return out;
}

GridResidual grid_residual(const RefGridFit& g, const std::vector<double>& x,
                           const std::vector<double>& y, const std::vector<double>& X,
                           const std::vector<double>& Y, const std::vector<RefGround>& ground) {
    GridResidual res;
    const size_t n = x.size();
    if (n == 0) return res;
    const double c = std::cos(g.angle), s = std::sin(g.angle);
    double sum_px = 0, sum_m = 0;
    for (size_t i = 0; i < n; ++i) {
        const double du = g.p * X[i] + g.q - (c * x[i] + s * y[i]);
        const double dv = g.r * Y[i] + g.t - (-s * x[i] + c * y[i]);
        const double px = std::hypot(du, dv);
        const double dX = du / g.p, dY = dv / g.r;
        double m = std::hypot(dX, dY);
        if (i < ground.size() && ground[i].known) {
            const double* k = ground[i].k;
            m = std::hypot(k[0] * dX + k[1] * dY, k[2] * dX + k[3] * dY);
        }
        if (!std::isfinite(px) || !std::isfinite(m)) return GridResidual{};
        res.worst_px = std::max(res.worst_px, px);
        res.worst_m = std::max(res.worst_m, m);
        sum_px += px;
        sum_m += m;
    }
    res.points = static_cast<int>(n);
    res.mean_px = sum_px / static_cast<double>(n);
    res.mean_m = sum_m / static_cast<double>(n);
    return res;
}

int BSB_report_fit(const GridFitReport& fit, const Context& context) {
    if (fit.fit_wanted == GridFit::all && !fit.grid_fit_all) {
        if (fit.all_refs_state == -1)
            context.note("The reference points lie on one line, so the grid cannot be fitted "
                         "to all of them; it is fitted from pairs of them and SK");
        else
            context.note("The reference points give no usable grid when fitted all at once; "
                         "it is fitted from pairs of them and SK");
        return 1;
    }
    const GridResidual& r = fit.prescribed_residual;
    if (fit.fit_all_chosen) {
        const GridResidual& a = fit.all_refs_residual;
        context.note("The header's grid misses a reference point by %.1f px (%.0f m); the grid "
                     "fitted to all reference points misses by at most %.1f px (%.0f m) and is "
                     "used instead (--fit header keeps the header's)",
                     r.worst_px, r.worst_m, a.worst_px, a.worst_m);
        return 1;
    }
    if (fit.grid_fit_all || r.points == 0 || !(r.worst_px > 2.0)) return 0;
    if (fit.fit_wanted == GridFit::header) {
        context.note("The grid misses a reference point by %.1f px (%.0f m), %.1f px (%.0f m) on "
                     "average; -a fits the grid to all reference points",
                     r.worst_px, r.worst_m, r.mean_px, r.mean_m);
    } else {
        context.note("The grid misses a reference point by %.1f px (%.0f m), %.1f px (%.0f m) on "
                     "average; %s",
                     r.worst_px, r.worst_m, r.mean_px, r.mean_m,
                     fit.all_refs_state == 1 ? "fitted to all reference points it would do no better"
                                             : "no grid fits all reference points at once");
    }
    return 1;
}
