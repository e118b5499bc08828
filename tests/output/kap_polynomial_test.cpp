// KAP polynomials: the layout the producers' charts use, fitting and the
// record's text.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "output/kap_polynomial.h"

namespace {

// Records and REF points of two shared charts (11361_2, order 1; 14771_1's
// polynomial of order 2 folded over two lines, joined as the reader joins
// them): their polynomials put the REF points within a fraction of a pixel
// (14771_1's own are up to 4 px off at some REF points; these two are close).
TEST(KapPolynomial, TheProducersLayout) {
    const struct {
        const char *wpx, *wpy, *pwx, *pwy;
        double col, row, lat, lon, tolerance_px, tolerance_deg;
    } cases[] = {
        {"WPX/1,2176159.358,24324.05363,-6.975729775e-006",
         "WPY/1,800049.7785,1.070080361e-005,-27647.71235",
         "PWX/1,-89.46532479,4.111156229e-005,2.775557562e-017",
         "PWY/1,28.93728665,2.081668171e-017,-3.616935386e-005", 105, 1751, 28.8739472222,
         -89.4610138889, 0.3, 1e-5},
        {"WPX/2,-1453145.71026948,8414.25280234451,0.109815853023047,-0.00226257675817938,"
         "-0.00122145825975614,-0.00124301152600681",
         "WPY/2,-309089.792806463,-0.230829142965066,-4147.56867745901,0.00064475714879937,"
         "-0.000178405480355195,84.8521218744183",
         "PWX/2,172.708281425358,0.000118856338003754,-6.26259158333955e-017,"
         "-8.10161788108281e-020,-4.85650322126617e-020,4.89538174952069e-020",
         "PWY/2,-40.6770599862146,6.40893823131752e-017,-9.04897536959154e-005,"
         "-1.2297159030178e-020,1.75017926818758e-020,6.19771002970911e-011",
         351, 6638, -41.275000000103, 172.75, 0.02, 1e-6},
    };
    for (const auto& c : cases) {
        const KapPolynomial wpx = parse_kap_polynomial(c.wpx), wpy = parse_kap_polynomial(c.wpy);
        const KapPolynomial pwx = parse_kap_polynomial(c.pwx), pwy = parse_kap_polynomial(c.pwy);
        ASSERT_GT(wpx.order, 0);
        EXPECT_NEAR(eval_kap_polynomial(wpx, c.lon, c.lat), c.col, c.tolerance_px);
        EXPECT_NEAR(eval_kap_polynomial(wpy, c.lon, c.lat), c.row, c.tolerance_px);
        EXPECT_NEAR(eval_kap_polynomial(pwx, c.col, c.row), c.lon, c.tolerance_deg);
        EXPECT_NEAR(eval_kap_polynomial(pwy, c.col, c.row), c.lat, c.tolerance_deg);
    }
}

TEST(KapPolynomial, UnusableRecords) {
    for (const char* rec : {"WPX/1,1,2", "WPX/2,1,2,3", "WPX/4,1,2,3", "WPX/,1,2,3", "WPX/1,1,x,3",
                            "WPX/1,1,2,3,4", "WPX"})
        EXPECT_EQ(parse_kap_polynomial(rec).order, 0) << rec;
    EXPECT_EQ(kap_polynomial_terms(3), 10);
}

// A cubic far from the origin (an Arctic chart's longitudes and latitudes)
// is found again from its samples, and its record's text gives the same
// values to far below a pixel.
TEST(KapPolynomial, FitRecoversAPolynomialAndItsTextKeepsIt) {
    KapPolynomial truth;
    truth.order = 3;
    truth.coef = {1500.0, 4000.0, -9000.0, 3.0, -2.0, 150.0, 0.05, -0.1, 0.2, -0.7};
    std::vector<double> x, y, v;
    for (int i = 0; i <= 20; ++i)
        for (int j = 0; j <= 20; ++j) {
            x.push_back(-157.5 + 0.4 * i);
            y.push_back(70.0 + 0.1 * j);
            v.push_back(eval_kap_polynomial(truth, x.back(), y.back()) -
                        eval_kap_polynomial(truth, -155.0, 71.0));
        }
    const KapPolynomial fit = fit_kap_polynomial(3, x, y, v);
    ASSERT_EQ(fit.order, 3);
    const KapPolynomial read = parse_kap_polynomial(kap_polynomial_record("WPX", fit));
    ASSERT_EQ(read.order, 3);
    double worst = 0.0;
    for (size_t i = 0; i < v.size(); ++i)
        worst = std::max(worst, std::fabs(eval_kap_polynomial(read, x[i], y[i]) - v[i]));
    EXPECT_LT(worst, 1e-4);

    // Order 1 through samples of one line: nothing to fit.
    EXPECT_EQ(fit_kap_polynomial(1, {1, 2, 3}, {5, 5, 5}, {1, 2, 3}).order, 0);
    EXPECT_EQ(fit_kap_polynomial(2, {1, 2, 3}, {4, 6, 5}, {1, 2, 3}).order, 0);
}

}  // namespace
