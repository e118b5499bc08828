// A synthetic chart whose stored raster is turned by a known angle against a
// known grid, whatever its KNP SK field says: REF pixels are whole numbers
// and their latitude and longitude come from that grid exactly, so the
// least-squares grid over all REF points must find the angle and sizes again.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "reproject/synthetic_chart.h"

namespace synth {

struct TurnedChart {
    KapFile builder;
    std::string kap;
    std::vector<Ref> refs;  // x, y stored pixels; lat, lon exact
};

// s.skew is the SK field as written; angle (degrees) is the true turn.
// s.refs empty: a 4 x 4 lattice over the raster.
inline TurnedChart make_turned_chart(const ChartSpec& s, double angle) {
    TurnedChart out;
    ChartProjection proj(s);
    std::vector<std::pair<int, int>> pixels = s.refs;
    if (pixels.empty()) {
        for (double fy : {0.05, 0.35, 0.65, 0.95})
            for (double fx : {0.05, 0.35, 0.65, 0.95})
                pixels.emplace_back(static_cast<int>(fx * s.width), static_cast<int>(fy * s.height));
    }
    const double a = angle * M_PI / 180.0, c = std::cos(a), sn = std::sin(a);
    // Stored pixel turned back by the angle, then scaled about the centre.
    const double cx = 0.5 * s.width, cy = 0.5 * s.height;
    const double uc = c * cx + sn * cy, vc = -sn * cx + c * cy;
    double X0 = 0, Y0 = 0;
    proj.forward(s.lon0, s.lat0, &X0, &Y0);

    KapFile b = plain_chart(s.width, s.height, 1);
    char buf[256];
    std::snprintf(buf, sizeof buf, "KNP/SC=10000,GD=WGS84,PR=%s,PP=%.6f,PI=1.0,SK=%.6f%s",
                  s.pr.c_str(), s.pp, s.skew, s.knp_extra.c_str());
    b.set_record("KNP", buf);
    for (size_t i = 0; i < pixels.size(); ++i) {
        Ref r{};
        r.x = r.fx = pixels[i].first;
        r.y = r.fy = pixels[i].second;
        const double u = c * r.x + sn * r.y, v = -sn * r.x + c * r.y;
        proj.inverse(X0 + (u - uc) * s.xres, Y0 - (v - vc) * s.yres, &r.lon, &r.lat);
        std::snprintf(buf, sizeof buf, "REF/%zu,%.0f,%.0f,%.12f,%.12f", i + 1, r.x, r.y, r.lat,
                      r.lon);
        b.records.push_back(buf);
        out.refs.push_back(r);
    }
    out.kap = b.build();
    out.builder = b;
    return out;
}

// A Mercator chart at 10 E, 54.3 N whose SK says 31 degrees while its raster
// is turned by 30 (make_turned_chart(spec, 30.0)): the usual grid misses its
// REF points by pixels, the fit to all of them does not.
inline ChartSpec sk_one_degree_off(int width, int height) {
    ChartSpec s;
    s.pr = "MERCATOR";
    s.lon0 = 10.0;
    s.lat0 = 54.3;
    s.width = width;
    s.height = height;
    s.skew = 31.0;
    return s;
}

}  // namespace synth
