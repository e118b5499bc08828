// A KAP chart's polynomials between pixels and positions: WPX and WPY give
// the pixel column and row of a longitude and latitude, PWX and PWY the
// longitude and latitude of a pixel position. A record holds its order (1 to
// 3) and the coefficients of the terms 1, x, y, x^2, x y, y^2, x^3, x^2 y,
// x y^2, y^3 (3, 6 or 10 of them), x being the longitude or column and y the
// latitude or row, in the same pixel convention as the REF records.
#pragma once

#include <string>
#include <vector>

struct KapPolynomial {
    int order = 0;  // 0: none
    std::vector<double> coef;
};

// The number of terms of a polynomial of the order; 0 outside 1 to 3.
int kap_polynomial_terms(int order);
// The polynomial of a "WPX/order,c0,c1,..." record; order 0 when the record
// is not one or its coefficients do not match its order.
KapPolynomial parse_kap_polynomial(const std::string& record);
double eval_kap_polynomial(const KapPolynomial& p, double x, double y);
// The record "KEY/order,c0,...\r\n", with digits enough that a reader's
// values give the same pixels to far below a pixel.
std::string kap_polynomial_record(const char* key, const KapPolynomial& p);
// The least-squares polynomial of the order through the samples (x, y) ->
// v; order 0 when the samples cannot fix it.
KapPolynomial fit_kap_polynomial(int order, const std::vector<double>& x,
                                 const std::vector<double>& y, const std::vector<double>& v);
