// The output header's records that tell where its pixels are: REF and PLY
// positions and DTM on the output's datum, and the polynomials with their
// ERR records fitted anew to the output grid (or left out).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "bsb/bsb.h"
#include "gctp/text.h"
#include "output/kap_output.h"
#include "output/kap_polynomial.h"
#include "reproject/context.h"
#include "reproject/coverage.h"
#include "reproject/raster_source.h"
#include "reproject/reproject.h"

namespace {

// A record "KEY/n,a,b,..." split at its commas: the head "KEY/n" and the
// field texts after it.
struct SplitRecord {
    std::string head;
    std::vector<std::string> fields;
};
// Undone by joining the head and fields with commas again: "REF/1,2,3" gives the head "REF/1" and
// the fields "2" and "3". A record without a comma is all head, and two commas in a row give an
// empty field, so the positions of later fields hold.
SplitRecord split_record(const std::string& rec) {
    SplitRecord s;
    std::string body = rec;
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
    size_t start = 0;
    bool first = true;
    for (;;) {
        const size_t comma = body.find(',', start);
        const std::string part = body.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (first)
            s.head = part;
        else
            s.fields.push_back(part);
        first = false;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return s;
}

// Reads the number the text starts with and ignores what follows it. *v is written even when the
// result is false: text without a number leaves 0 there, and "inf" or "nan" is refused although
// strtod reads it.
bool number(const std::string& text, double* v) {
    const char* s = text.c_str();
    char* end = nullptr;
    *v = std::strtod(s, &end);
    return end != s && std::isfinite(*v);
}

// A position sample: the output pixel and the position there, on the
// output's datum.
struct Sample {
    double col, row, lat, lon;
};

// Points of the chart (inside its outline) on a grid over its stored
// raster, with their output pixels and positions.
std::vector<Sample> chart_samples(const RasterSource& chart, const Grid& out, double ref_lon) {
    // Gives up to 49 by 49 samples. Coverage is asked in stored pixels; the conversions to output
    // pixels and to a position take grid pixels, which differ from them when the chart is skewed.
    const Grid& in = chart.grid();
    const ChartCoverage coverage = ChartCoverage::of_chart(chart);
    const int w = in.stored_width();
    const int h = in.stored_height();
    std::vector<Sample> samples;
    // A raster one pixel wide or high has no spread in that direction, so no polynomial could be
    // fixed from it; the empty result makes the caller leave the polynomials out.
    if (w <= 1 || h <= 1) return samples;
    constexpr int kSteps = 48;
    for (int j = 0; j <= kSteps; ++j) {
        for (int i = 0; i <= kSteps; ++i) {
            // Both edges are hit: with w = 4801 the columns are 0, 100, and so on to 4800. A
            // raster narrower than 49 pixels yields some columns more than once.
            const int sx = static_cast<int>(std::lround(static_cast<double>(i) * (w - 1) / kSteps));
            const int sy = static_cast<int>(std::lround(static_cast<double>(j) * (h - 1) / kSteps));
            if (!coverage.covers(sx, sy)) continue;
            double px = sx, py = sy;
            // Turns the stored pixel by the skew angle and moves it by the rotated raster's
            // minimum. With cosine 0.8 and sine 0.6, stored pixel (100, 0) becomes (80 - rot_xmin,
            // -60 - rot_ymin).
            if (in.skewed) {
                px = in.skew_cos * sx + in.skew_sin * sy - in.rot_xmin;
                py = -in.skew_sin * sx + in.skew_cos * sy - in.rot_ymin;
            }
            Sample s{};
            get_loc_at(px, py, in, out, &s.col, &s.row);
            double lon = 0.0, lat = 0.0;
            grid_to_wgs84(in, px, py, &lon, &lat);
            wgs84_to_grid_datum(out, lat, lon, &s.lat, &s.lon);
            // A point that a projection cannot take, or that lands absurdly far out, would spoil
            // the whole least-squares fit, so it is dropped here.
            if (!std::isfinite(s.col) || !std::isfinite(s.row) || !std::isfinite(s.lat) ||
                !std::isfinite(s.lon) || std::fabs(s.col) > 1e8 || std::fabs(s.row) > 1e8)
                continue;
            // Longitudes run on across the date line as the chart's own do.
            s.lon += 360.0 * std::round((ref_lon - s.lon) / 360.0);
            // With ref_lon 179, a point at -179 has become 181 by now. Without that the fit would
            // see a jump of 360 degrees in the middle of the chart.
            samples.push_back(s);
        }
    }
    return samples;
}

// The largest distance, in output pixels, between the samples and what the
// four polynomials give for them; PW's error in position is turned into
// pixels through WP's slopes.
double worst_fit(const std::vector<Sample>& samples, const KapPolynomial& wpx,
                 const KapPolynomial& wpy, const KapPolynomial& pwx, const KapPolynomial& pwy) {
    double worst = 0.0;
    // Step of the forward differences that give WP's slopes in pixels per degree.
    constexpr double d = 1e-5;  // degrees
    for (const Sample& s : samples) {
        const double x = eval_kap_polynomial(wpx, s.lon, s.lat);
        const double y = eval_kap_polynomial(wpy, s.lon, s.lat);
        worst = std::max(worst, std::hypot(x - s.col, y - s.row));
        const double dlon = eval_kap_polynomial(pwx, s.col, s.row) - s.lon;
        const double dlat = eval_kap_polynomial(pwy, s.col, s.row) - s.lat;
        // The slopes turn degrees into pixels: where xlon is 5000 pixels per degree, an error dlon
        // of 0.001 counts as 5 columns.
        const double xlon = (eval_kap_polynomial(wpx, s.lon + d, s.lat) - x) / d;
        const double xlat = (eval_kap_polynomial(wpx, s.lon, s.lat + d) - x) / d;
        const double ylon = (eval_kap_polynomial(wpy, s.lon + d, s.lat) - y) / d;
        const double ylat = (eval_kap_polynomial(wpy, s.lon, s.lat + d) - y) / d;
        worst = std::max(worst, std::hypot(xlon * dlon + xlat * dlat, ylon * dlon + ylat * dlat));
        if (!std::isfinite(worst)) return worst;
    }
    return worst;
}

// Compares four characters, so the key must have three letters; the slash keeps a longer key with
// the same beginning from matching.
bool is_key(const std::string& rec, const char* key) { return rec.compare(0, 4, std::string(key) + "/") == 0; }

// The arrays where, old and fitted are indexed in this order: 0 and 1 give column and row, 2 and 3
// longitude and latitude.
constexpr const char* kPolynomialKeys[4] = {"WPX", "WPY", "PWX", "PWY"};

}  // namespace

// Changes the lines in stages whose order matters: positions and DTM first, then the polynomials,
// then ERR, which is computed from the REF positions already rewritten. The pixel fields of REF
// are taken as output pixels and left as they are.
void output_position_records(std::vector<std::string>& lines, const RasterSource& chart,
                             const Grid& out, const Context& context) {
    double dtm_lat = 0.0, dtm_lon = 0.0;
    chart_datum_offset(chart.header_records(), &dtm_lat, &dtm_lon);

    // The chart's positions, less DTM, are on WGS 84 (as the reader takes
    // them); the output's are on its own datum.
    const auto on_output = [&](double lat, double lon, double* olat, double* olon) {
        const double wlat = lat - dtm_lat, wlon = lon - dtm_lon;
        double slat = wlat, slon = wlon;
        wgs84_to_grid_datum(out, wlat, wlon, &slat, &slon);
        // Keeps the longitude on the chart's own turn. For 181 the conversion may return -178.999;
        // the difference of -359.999 becomes 0.001, and the result is 181.001.
        double dlon = slon - wlon;
        dlon -= 360.0 * std::round(dlon / 360.0);
        *olat = slat;
        *olon = wlon + dlon;
    };

    // A DTM on the chart is reason enough to rewrite: its positions still contain the offset, even
    // if the output's datum is WGS 84.
    bool moved = dtm_lat != 0.0 || dtm_lon != 0.0;
    double ref_lon = 0.0;
    bool have_ref_lon = false;
    double sum_dlat = 0.0, sum_dlon = 0.0;
    int shifted = 0;
    // The first pass changes nothing. It finds the reference longitude, whether a position moves,
    // and the sums for the mean shift.
    for (const std::string& rec : lines) {
        if (!is_key(rec, "REF") && !is_key(rec, "PLY")) continue;
        const SplitRecord s = split_record(rec);
        // Latitude and longitude follow the pixel column and row in a REF record, but come first
        // in a PLY record.
        const size_t at = is_key(rec, "REF") ? 2 : 0;
        double lat = 0.0, lon = 0.0;
        if (s.fields.size() < at + 2 || !number(s.fields[at], &lat) || !number(s.fields[at + 1], &lon))
            continue;
        if (!have_ref_lon) {
            // The first readable position, less DTM, sets the turn that the samples' longitudes
            // are brought to, so that they agree with the REF records.
            ref_lon = lon - dtm_lon;
            have_ref_lon = true;
        }
        double olat = 0.0, olon = 0.0;
        on_output(lat, lon, &olat, &olon);
        const double wlat = lat - dtm_lat, wlon = lon - dtm_lon;
        // 1e-9 degrees is about a tenth of a millimetre on the ground; smaller differences are
        // taken for rounding and do not cause a rewrite.
        if (std::fabs(olat - wlat) > 1e-9 || std::fabs(olon - wlon) > 1e-9) moved = true;
        sum_dlat += olat - wlat;
        sum_dlon += olon - wlon;
        ++shifted;
    }

    // A datum other than the chart's: positions on the output's datum, and
    // DTM the mean shift from them to WGS 84 (a reader subtracts it).
    if (moved) {
        // Skips the same records as the first pass, so the mean shift belongs to just the
        // positions rewritten here. Fields after the longitude are kept as they were.
        for (std::string& rec : lines) {
            if (!is_key(rec, "REF") && !is_key(rec, "PLY")) continue;
            SplitRecord s = split_record(rec);
            const size_t at = is_key(rec, "REF") ? 2 : 0;
            double lat = 0.0, lon = 0.0;
            if (s.fields.size() < at + 2 || !number(s.fields[at], &lat) || !number(s.fields[at + 1], &lon))
                continue;
            double olat = 0.0, olon = 0.0;
            on_output(lat, lon, &olat, &olon);
            s.fields[at] = text_printf("%.10f", olat);
            s.fields[at + 1] = text_printf("%.10f", olon);
            std::string text = s.head;
            for (const std::string& f : s.fields) text += "," + f;
            rec = text + "\r\n";
        }
        const double mean_lat = shifted ? sum_dlat / shifted : 0.0;
        const double mean_lon = shifted ? sum_dlon / shifted : 0.0;
        // Degrees become seconds of arc: a mean shift of 0.001 degrees is written as 3.6.
        const std::string dtm = text_printf("DTM/%.10f,%.10f\r\n", mean_lat * 3600.0, mean_lon * 3600.0);
        // An existing DTM is replaced even by zeros, because its offset has been taken out of the
        // positions and a reader would subtract it a second time. A zero record is not added where
        // there was none.
        auto d = std::find_if(lines.begin(), lines.end(), [](const std::string& r) { return is_key(r, "DTM"); });
        if (d != lines.end())
            *d = dtm;
        else if (mean_lat != 0.0 || mean_lon != 0.0)
            lines.push_back(dtm);
    }

    // The polynomials: fitted anew in their own orders, or left out.
    int where[4] = {-1, -1, -1, -1};
    KapPolynomial old[4];
    // Remembers the first record of each key; repeats are dropped below. The indices hold because
    // lines is neither lengthened nor shortened until kept replaces it.
    for (size_t i = 0; i < lines.size(); ++i)
        for (int k = 0; k < 4; ++k)
            if (where[k] < 0 && is_key(lines[i], kPolynomialKeys[k])) {
                where[k] = static_cast<int>(i);
                old[k] = parse_kap_polynomial(lines[i]);
            }
    // A header without any of the four keys gets no polynomials, and its ERR records stay
    // untouched.
    if (where[0] < 0 && where[1] < 0 && where[2] < 0 && where[3] < 0) return;
    std::string why;
    KapPolynomial fitted[4];
    double cph = 0.0;
    if (const std::string* c = get_key_record(lines, "CPH")) {
        const SplitRecord s = split_record(*c);
        const size_t slash = s.head.find('/');
        if (slash != std::string::npos) number(s.head.substr(slash + 1), &cph);
    }
    bool whole = true;
    // A missing record leaves order 0, just as an unreadable one does, so one bad polynomial of
    // the four rules out the whole set.
    for (const KapPolynomial& p : old) whole = whole && p.order > 0;
    if (!whole) {
        why = "the chart's own are incomplete";
    } else if (cph != 0.0) {
        why = "the chart shifts their longitudes (CPH)";
    } else {
        const std::vector<Sample> samples = chart_samples(chart, out, ref_lon);
        std::vector<double> lon, lat, col, row;
        for (const Sample& s : samples) {
            lon.push_back(s.lon);
            lat.push_back(s.lat);
            col.push_back(s.col);
            row.push_back(s.row);
        }
        // WP takes longitude and latitude and gives pixels, PW takes pixels and gives positions.
        // Each keeps the order of the chart's own record, so orders may differ among the four.
        fitted[0] = fit_kap_polynomial(old[0].order, lon, lat, col);
        fitted[1] = fit_kap_polynomial(old[1].order, lon, lat, row);
        fitted[2] = fit_kap_polynomial(old[2].order, col, row, lon);
        fitted[3] = fit_kap_polynomial(old[3].order, col, row, lat);
        bool all = true;
        for (int k = 0; k < 4; ++k) {
            // Judged as a reader gets them: from the record's text.
            if (fitted[k].order > 0)
                fitted[k] = parse_kap_polynomial(kap_polynomial_record(kPolynomialKeys[k], fitted[k]));
            all = all && fitted[k].order > 0;
        }
        const double worst = all ? worst_fit(samples, fitted[0], fitted[1], fitted[2], fitted[3]) : 0.0;
        if (all)
            context.debug("polynomials fitted to %zu points of the chart: up to %.3f output pixels off",
                          samples.size(), worst);
        if (!all) {
            why = "the chart's outline gives too few points to fit them";
        } else if (!(worst <= kMaxPolynomialError)) {
            why = text_printf("in their orders (%d, %d, %d, %d) they stay up to %.2f output pixels "
                              "off the output grid, more than %.2f",
                              old[0].order, old[1].order, old[2].order, old[3].order, worst,
                              kMaxPolynomialError);
        }
    }

    // An empty why means the fits are accepted. It decides the rest: records replaced and ERR
    // computed anew, or both kinds dropped.
    if (why.empty()) {
        for (int k = 0; k < 4; ++k)
            lines[static_cast<size_t>(where[k])] = kap_polynomial_record(kPolynomialKeys[k], fitted[k]);
    }
    // ERR records give each REF point's distance from the polynomials.
    std::vector<std::string> errors;
    if (why.empty()) {
        for (const std::string& rec : lines) {
            if (!is_key(rec, "REF")) continue;
            const SplitRecord s = split_record(rec);
            double c = 0.0, r = 0.0, lat = 0.0, lon = 0.0;
            if (s.fields.size() < 4 || !number(s.fields[0], &c) || !number(s.fields[1], &r) ||
                !number(s.fields[2], &lat) || !number(s.fields[3], &lon))
                continue;
            const size_t slash = s.head.find('/');
            // The fields follow REF's order of column, row, latitude and longitude, hence
            // fitted[3] before fitted[2]. A REF at column 500 for which WPX gives 500.25 has 0.25
            // as its first error.
            errors.push_back(text_printf(
                "ERR/%s,%.10f,%.10f,%.10f,%.10f\r\n", s.head.substr(slash + 1).c_str(),
                std::fabs(eval_kap_polynomial(fitted[0], lon, lat) - c),
                std::fabs(eval_kap_polynomial(fitted[1], lon, lat) - r),
                std::fabs(eval_kap_polynomial(fitted[3], c, r) - lat),
                std::fabs(eval_kap_polynomial(fitted[2], c, r) - lon)));
        }
    }
    std::vector<std::string> kept;
    bool errors_placed = false;
    // The new ERR records go in as a block where the first old one stood, and the old ones are
    // dropped. With no old ERR record there is no such place and none are written.
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string& rec = lines[i];
        if (is_key(rec, "ERR")) {
            if (!errors_placed) kept.insert(kept.end(), errors.begin(), errors.end());
            errors_placed = true;
            continue;
        }
        bool stale = false;
        // A polynomial record survives only at its remembered index and only if the fits were
        // accepted.
        for (int k = 0; k < 4; ++k)
            if (is_key(rec, kPolynomialKeys[k]))
                stale = !why.empty() || static_cast<int>(i) != where[k];
        if (stale) continue;
        kept.push_back(std::move(rec));
    }
    lines = std::move(kept);
    if (!why.empty())
        context.note("WPX, WPY, PWX and PWY are left out of the output: %s", why.c_str());
}
