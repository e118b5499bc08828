/*
 * Reads, evaluates, writes and fits polynomials in x and y of order one to three, as KAP header
 * records carry them. Coefficients stand in the order of kPowers throughout, so parsing,
 * evaluation and fitting agree on which term each one belongs to. kap_polynomial_terms decides
 * which orders exist and how many coefficients each needs. Parsing and fitting fill in order and
 * coefficients only once everything has passed, and otherwise return the polynomial as it was
 * constructed.
 */
#include "output/kap_polynomial.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gctp/text.h"

namespace {

// Powers of x and y of each term, in the record's order.
constexpr std::array<std::array<int, 2>, 10> kPowers = {
    {{0, 0}, {1, 0}, {0, 1}, {2, 0}, {1, 1}, {0, 2}, {3, 0}, {2, 1}, {1, 2}, {0, 3}}};

// Multiplies and divides in turn: for n = 3, k = 2 the value goes 1, 2, 3. k = 0 leaves 1.
double binomial(int n, int k) {
    double b = 1.0;
    for (int i = 1; i <= k; ++i) b = b * (n - k + i) / i;
    return b;
}

// Solves the symmetric system a x = b (n x n, row-major) by elimination with
// partial pivoting; false when it is singular.
bool solve(std::vector<double> a, std::vector<double> b, int n, std::vector<double>* x) {
    // a and b are copies, so the elimination may overwrite them.
    const auto at = [&a, n](int r, int c) -> double& { return a[static_cast<size_t>(r * n + c)]; };
    for (int col = 0; col < n; ++col) {
        int pivot = col;
        for (int r = col + 1; r < n; ++r)
            if (std::fabs(at(r, col)) > std::fabs(at(pivot, col))) pivot = r;
        // Written as a negation so that a NaN pivot is refused too. The limit is absolute, which
        // suits a system built from variables scaled to -1..1.
        if (!(std::fabs(at(pivot, col)) > 1e-12)) return false;
        if (pivot != col) {
            for (int c = 0; c < n; ++c) std::swap(at(col, c), at(pivot, c));
            std::swap(b[static_cast<size_t>(col)], b[static_cast<size_t>(pivot)]);
        }
        for (int r = col + 1; r < n; ++r) {
            const double f = at(r, col) / at(col, col);
            for (int c = col; c < n; ++c) at(r, c) -= f * at(col, c);
            b[static_cast<size_t>(r)] -= f * b[static_cast<size_t>(col)];
        }
    }
    x->assign(static_cast<size_t>(n), 0.0);
    // Back substitution runs from the last row up, since each row needs the unknowns to its right
    // already solved.
    for (int r = n - 1; r >= 0; --r) {
        double s = b[static_cast<size_t>(r)];
        for (int c = r + 1; c < n; ++c) s -= at(r, c) * (*x)[static_cast<size_t>(c)];
        (*x)[static_cast<size_t>(r)] = s / at(r, r);
    }
    return true;
}

}  // namespace

// These are the counts of terms with i + j up to the order; 0 marks an order that is not
// supported, and callers test for it.
int kap_polynomial_terms(int order) {
    switch (order) {
        case 1: return 3;
        case 2: return 6;
        case 3: return 10;
        default: return 0;
    }
}

KapPolynomial parse_kap_polynomial(const std::string& record) {
    KapPolynomial p;
    const size_t slash = record.find('/');
    if (slash == std::string::npos) return p;
    const char* s = record.c_str() + slash + 1;
    char* end = nullptr;
    const long order = std::strtol(s, &end, 10);
    // Clamped before the cast, since a huge order could otherwise narrow to a small valid one;
    // anything above 3 ends up with 0 terms.
    const int n = kap_polynomial_terms(static_cast<int>(std::clamp(order, 0L, 9L)));
    if (end == s || n == 0) return p;
    s = end;
    std::vector<double> coef;
    for (;;) {
        while (*s == ' ') ++s;
        // The list ends at the first character that is not a comma, such as the line end.
        if (*s != ',') break;
        ++s;
        while (*s == ' ') ++s;
        const double v = std::strtod(s, &end);
        if (end == s || !std::isfinite(v)) break;
        coef.push_back(v);
        s = end;
    }
    // The count must match exactly: "1,10,2,3" is a first-order polynomial, but "2,10,2,3" is
    // refused because order 2 needs six coefficients.
    if (static_cast<int>(coef.size()) != n) return p;
    p.order = static_cast<int>(order);
    p.coef = std::move(coef);
    return p;
}

// Coefficients 10, 2, 3 at x = 4, y = 5 give 10 + 8 + 15 = 33. Without coefficients the result is
// 0.
double eval_kap_polynomial(const KapPolynomial& p, double x, double y) {
    double v = 0.0;
    for (size_t k = 0; k < p.coef.size() && k < kPowers.size(); ++k)
        v += p.coef[k] * std::pow(x, kPowers[k][0]) * std::pow(y, kPowers[k][1]);
    return v;
}

std::string kap_polynomial_record(const char* key, const KapPolynomial& p) {
    std::string rec = text_printf("%s/%d", key, p.order);
    // Exponent form keeps 13 significant digits even for the tiny coefficients of high powers,
    // which a fixed number of decimals would round away.
    for (double c : p.coef) rec += text_printf(",%.12e", c);
    return rec + "\r\n";
}

// Least squares over the points that x, y and v have in common; fewer points than terms cannot
// determine the coefficients, so no fit is made.
KapPolynomial fit_kap_polynomial(int order, const std::vector<double>& x,
                                 const std::vector<double>& y, const std::vector<double>& v) {
    KapPolynomial fit;
    const int n = kap_polynomial_terms(order);
    const size_t count = std::min({x.size(), y.size(), v.size()});
    if (n == 0 || count < static_cast<size_t>(n)) return fit;

    // Fitted in centred and scaled variables, where the system is well
    // conditioned, then expanded into the record's plain powers.
    double x0 = 0.0, y0 = 0.0;
    for (size_t i = 0; i < count; ++i) {
        x0 += x[i];
        y0 += y[i];
    }
    x0 /= static_cast<double>(count);
    y0 /= static_cast<double>(count);
    double sx = 0.0, sy = 0.0;
    for (size_t i = 0; i < count; ++i) {
        sx = std::max(sx, std::fabs(x[i] - x0));
        sy = std::max(sy, std::fabs(y[i] - y0));
    }
    // Points that all share one x or one y would lead to a division by zero below.
    if (!(sx > 0.0) || !(sy > 0.0)) return fit;

    const size_t nn = static_cast<size_t>(n);
    std::vector<double> ata(nn * nn, 0.0), atb(nn, 0.0), row(nn);
    for (size_t i = 0; i < count; ++i) {
        const double u = (x[i] - x0) / sx, w = (y[i] - y0) / sy;
        for (size_t k = 0; k < nn; ++k) row[k] = std::pow(u, kPowers[k][0]) * std::pow(w, kPowers[k][1]);
        // Sums up the normal equations, so only an n x n system is kept, however many points there
        // are.
        for (size_t a = 0; a < nn; ++a) {
            atb[a] += row[a] * v[i];
            for (size_t b = 0; b < nn; ++b) ata[a * nn + b] += row[a] * row[b];
        }
    }
    std::vector<double> scaled;
    if (!solve(ata, atb, n, &scaled)) return fit;

    // u^i w^j = (x - x0)^i (y - y0)^j / (sx^i sy^j), binomially expanded.
    std::vector<double> plain(nn, 0.0);
    for (size_t t = 0; t < nn; ++t) {
        const int i = kPowers[t][0], j = kPowers[t][1];
        const double a = scaled[t] / (std::pow(sx, i) * std::pow(sy, j));
        // Each scaled term spreads over the plain terms of equal or lower powers. With x0 = 100,
        // sx = 50 and a scaled x coefficient of 5, a is 0.1: the x term gains 0.1 and the constant
        // 0.1 * -100 = -10.
        for (size_t q = 0; q < nn; ++q) {
            const int k = kPowers[q][0], l = kPowers[q][1];
            if (k > i || l > j) continue;
            plain[q] += a * binomial(i, k) * std::pow(-x0, i - k) * binomial(j, l) * std::pow(-y0, j - l);
        }
    }
    // Overflow in the expansion, or a value in v that is not finite, shows up here and voids the
    // fit.
    for (double c : plain)
        if (!std::isfinite(c)) return fit;
    fit.order = order;
    fit.coef = std::move(plain);
    return fit;
}
