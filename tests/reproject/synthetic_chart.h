// Synthetic charts for the geo-referencing and reprojection tests: a known
// pixel grid in one of the chart projections, REF points whose latitude and
// longitude come from that grid through the engine's inverse transforms.
#pragma once

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bsb/bsb.h"
#include "bsb/kap_builder.h"
#include "gctp/engine.h"
#include "gctp/gctp_internal.h"

namespace synth {

// A KAP file written the plain way: header records (CR LF added), 0x1A 0x00,
// the depth byte, rows of pixels (coded in maximal runs), the row index and
// its pointer.
struct KapFile {
    std::vector<std::string> records;
    int depth = 4;
    std::vector<std::vector<uint8_t>> rows;

    void set_record(const std::string& key, const std::string& text) {
        for (auto& r : records)
            if (r.compare(0, 3, key) == 0) {
                r = text;
                return;
            }
        records.push_back(text);
    }
    void drop_record(const std::string& key) {
        std::vector<std::string> kept;
        for (auto& r : records)
            if (r.compare(0, 3, key) != 0) kept.push_back(r);
        records = kept;
    }
    std::string build() const {
        kaptest::KapBuilder b;
        b.records = records;
        b.depth_byte = depth;
        for (size_t r = 0; r < rows.size(); ++r)
            b.rows.push_back(kaptest::code_row(static_cast<uint32_t>(r + 1), rows[r], depth));
        return b.build();
    }
};

// A small chart of one colour with a palette of 15 entries.
inline KapFile plain_chart(int width, int height, int colour) {
    KapFile f;
    f.records = {"VER/3.0",
                 "BSB/NA=Test,NU=1,RA=" + std::to_string(width) + "," + std::to_string(height) +
                     ",DU=254",
                 "KNP/SC=10000,GD=WGS84,PR=MERCATOR,PP=0.0,PI=1.0,SK=0.0", "OST/1", "IFM/4"};
    for (int i = 1; i < 16; ++i)
        f.records.push_back("RGB/" + std::to_string(i) + "," + std::to_string(i * 16) + ",0,0");
    f.rows.assign(static_cast<size_t>(height),
                  std::vector<uint8_t>(static_cast<size_t>(width), static_cast<uint8_t>(colour)));
    return f;
}

constexpr double kD2R = GCTP_D2R;
// The chart fit projects on GRS 1980.
constexpr double kA = 6378137.0;
constexpr double kB = 6356752.31414;

struct ChartSpec {
    std::string pr;            // KNP projection name
    double pp = 0.0;           // KNP PP, degrees
    std::string knp_extra;     // further KNP fields, each with its leading comma
    double lon0 = 0.0, lat0 = 0.0;  // where the raster's centre lies
    int width = 1600, height = 1200;  // stored raster
    double xres = 20.0, yres = 25.0;  // metres per pixel
    double skew = 0.0;         // KNP SK, degrees
    double dtm_lat = 0.0, dtm_lon = 0.0;  // DTM record, seconds of arc
    bool dtm = false;
    bool wrap = true;          // write longitudes within -180..180
    std::vector<std::pair<int, int>> refs;  // stored-frame pixels; empty: a 3x3 lattice
};

inline double knp_number(const std::string& extra, const char* name) {
    size_t p = extra.find(std::string(name) + "=");
    return p == std::string::npos ? 0.0 : std::atof(extra.c_str() + p + 3);
}

// Forward and inverse of the chart projection as the fit sets it up.
// The older entry points' longitude wrap off while it lives: the charts'
// true positions are not wrapped, as the reader's conversions do not wrap.
struct Unwrapped {
    int was = get_lon_adjust();
    Unwrapped() { set_lon_adjust(0); }
    ~Unwrapped() { set_lon_adjust(was); }
};

struct ChartProjection {
    std::string u;
    double pp = 0, p1 = 0, p5 = 0, p6 = 0;

    explicit ChartProjection(const ChartSpec& s)
        : u(s.pr), pp(s.pp), p1(knp_number(s.knp_extra, "P1")), p5(knp_number(s.knp_extra, "P5")),
          p6(knp_number(s.knp_extra, "P6")) {
        for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    bool is(const char* p) const { return u.rfind(p, 0) == 0; }
    bool tm() const {
        return is("UNIVERSAL TRANS") || is("TRANSVERSE MERC") || is("UTM") || is("TM");
    }
    void init() const {
        const double cm = pp * kD2R;
        const double l1 = (47.0 + 2.0 / 60.0) * kD2R, l2 = (48.0 + 3.0 / 60.0) * kD2R;
        if (is("MERCATOR")) {
            merforint(kA, kB, 0, 0, 0, 0);
            merinvint(kA, kB, 0, 0, 0, 0);
        } else if (tm()) {
            tmforint(kA, kB, 0.9996, cm, 0, 0, 0);
            tminvint(kA, kB, 0.9996, cm, 0, 0, 0);
        } else if (is("POLYCONIC")) {
            polyforint(kA, kB, cm, 0, 0, 0);
            polyinvint(kA, kB, cm, 0, 0, 0);
        } else if (is("LAMBERT")) {
            lamccforint(kA, kB, l1, l2, cm, 0, 0, 0);
            lamccinvint(kA, kB, l1, l2, cm, 0, 0, 0);
        } else if (is("ALBERS")) {
            alberforint(kA, kB, p5 * kD2R, p6 * kD2R, cm, p1 * kD2R, 0, 0);
            alberinvint(kA, kB, p5 * kD2R, p6 * kD2R, cm, p1 * kD2R, 0, 0);
        }
    }
    void forward(double lon, double lat, double* x, double* y) const {
        init();
        long (*f)(double, double, double*, double*) = is("MERCATOR") ? merfor
                                                      : tm()            ? tmfor
                                                      : is("POLYCONIC") ? polyfor
                                                      : is("LAMBERT")   ? lamccfor
                                                                        : alberfor;
        const Unwrapped unwrapped;
        f(lon * kD2R, lat * kD2R, x, y);
    }
    void inverse(double x, double y, double* lon, double* lat) const {
        init();
        long (*f)(double, double, double*, double*) = is("MERCATOR") ? merinv
                                                      : tm()            ? tminv
                                                      : is("POLYCONIC") ? polyinv
                                                      : is("LAMBERT")   ? lamccinv
                                                                        : alberinv;
        const Unwrapped unwrapped;
        f(x, y, lon, lat);
        *lon /= kD2R;
        *lat /= kD2R;
    }
};

struct Ref {
    double x, y;      // stored-frame pixel as written
    double fx, fy;    // pixel in the frame the grid is fitted in
    double lat, lon;  // true position (no DTM offset, not wrapped)
};

struct Chart {
    KapFile builder;
    std::string kap;           // the file's bytes
    std::vector<Ref> refs;
    double ulx = 0, uly = 0;   // the grid the REF points were made from
    int frame_w = 0, frame_h = 0;
};

// Frame size and REF pixels in the rotated frame, as the reader turns them.
inline void rotate_refs(const ChartSpec& s, std::vector<Ref>* refs, int* fw, int* fh) {
    *fw = s.width;
    *fh = s.height;
    if (s.skew == 0.0) return;
    BSBimage image;
    image.width = s.width;
    image.height = s.height;
    init_skew(&image, s.skew);
    std::vector<double> xs, ys;
    for (const Ref& r : *refs) {
        xs.push_back(r.x);
        ys.push_back(r.y);
    }
    double* table[2] = {xs.data(), ys.data()};
    BSB_rotate_refs(table, static_cast<int>(refs->size()), image.grid);
    for (size_t i = 0; i < refs->size(); ++i) {
        (*refs)[i].fx = xs[i];
        (*refs)[i].fy = ys[i];
    }
    *fw = image.width;
    *fh = image.height;
}

inline Chart make_chart(const ChartSpec& s) {
    Chart c;
    ChartProjection proj(s);
    for (auto [x, y] : s.refs) c.refs.push_back({double(x), double(y), double(x), double(y), 0, 0});
    if (s.refs.empty()) {
        for (double fy : {0.1, 0.5, 0.9})
            for (double fx : {0.1, 0.5, 0.9}) {
                double x = std::floor(fx * s.width), y = std::floor(fy * s.height);
                c.refs.push_back({x, y, x, y, 0, 0});
            }
    }
    rotate_refs(s, &c.refs, &c.frame_w, &c.frame_h);
    double cx = 0, cy = 0;
    proj.forward(s.lon0, s.lat0, &cx, &cy);
    c.ulx = cx - 0.5 * c.frame_w * s.xres;
    c.uly = cy + 0.5 * c.frame_h * s.yres;

    KapFile b = plain_chart(s.width, s.height, 1);
    char buf[256];
    std::snprintf(buf, sizeof buf, "KNP/SC=10000,GD=WGS84,PR=%s,PP=%.6f,PI=1.0,SK=%.6f%s",
                  s.pr.c_str(), s.pp, s.skew, s.knp_extra.c_str());
    b.set_record("KNP", buf);
    for (size_t i = 0; i < c.refs.size(); ++i) {
        Ref& r = c.refs[i];
        proj.inverse(c.ulx + r.fx * s.xres, c.uly - r.fy * s.yres, &r.lon, &r.lat);
        double lat = r.lat + s.dtm_lat / 3600.0;
        double lon = r.lon + s.dtm_lon / 3600.0;
        if (s.wrap) {
            while (lon > 180.0) lon -= 360.0;
            while (lon <= -180.0) lon += 360.0;
        }
        std::snprintf(buf, sizeof buf, "REF/%zu,%.0f,%.0f,%.12f,%.12f", i + 1, r.x, r.y, lat, lon);
        b.records.push_back(buf);
    }
    if (s.dtm) {
        std::snprintf(buf, sizeof buf, "DTM/%.4f,%.4f", s.dtm_lat, s.dtm_lon);
        b.records.push_back(buf);
    }
    // Rows of one colour each keep the file small whatever the size.
    for (size_t r = 0; r < b.rows.size(); ++r)
        b.rows[r].assign(b.rows[r].size(), static_cast<uint8_t>(1 + r % 15));
    c.kap = b.build();
    c.builder = b;
    return c;
}

// Projects (lon, lat) with a header's projection description through the
// engine, as the conversion does, and gives the position in its pixel grid.
inline void grid_pixel(const Grid* h, double lon, double lat, double* px, double* py) {
    // As the conversions into a chart's grid go: without the longitude wrap,
    // longitudes within half a turn of the grid's middle.
    engine::System geo, grid;
    geo.zone = 0;
    grid.code = h->system.projcode;
    grid.zone = h->system.zone;
    std::copy(h->system.params, h->system.params + GCTP_NPARMS, grid.parm);
    grid.unit = h->system.units;
    grid.datum = 12;
    engine::Options options;
    options.wrap = false;
    options.out_lon_centre = h->lon_centre * GCTP_D2R;
    const double in[2] = {lon, lat};
    double out[2] = {0, 0};
    engine::Transformer(geo, grid, options).convert(in, out);
    *px = (out[0] - h->ulx) / h->xsize;
    *py = (out[1] - h->uly) / h->ysize;
}

}  // namespace synth
