// vorenza-transform's system descriptions, "x y" lines and the engine call
// for one point.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "datum/datum.h"
#include "gctp/gctp.h"
#include "gctp/text.h"

namespace transform {

struct System {
    long code = 0;
    long zone = 0;
    long unit = 0;
    long datum = 0;
    double parm[GCTP_NPARMS] = {};
};

// Whitespace-separated finite numbers; false on anything else.
inline bool parse_numbers(const std::string& text, std::vector<double>& out) {
    out.clear();
    const char* p = text.c_str();
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
        if (*p == '\0') return true;
        char* end = nullptr;
        // Overflow gives infinity and is refused; underflow is just a tiny number.
        double v = std::strtod(p, &end);
        if (end == p || !std::isfinite(v)) return false;
        if (*end != '\0' && *end != ' ' && *end != '\t' && *end != '\r' && *end != '\n')
            return false;
        out.push_back(v);
        p = end;
    }
}

inline bool as_long(double v, long* out) {
    if (v != std::trunc(v) || std::fabs(v) > 2147483647.0) return false;
    *out = static_cast<long>(v);
    return true;
}

inline bool parse_system(const char* text, System* sys) {
    std::vector<double> v;
    if (!parse_numbers(text, v) || v.size() < 4 || v.size() > 4 + GCTP_NPARMS) return false;
    if (!as_long(v[0], &sys->code) || !as_long(v[1], &sys->zone) || !as_long(v[2], &sys->unit) ||
        !as_long(v[3], &sys->datum))
        return false;
    for (size_t i = 4; i < v.size(); ++i) sys->parm[i - 4] = v[i];
    return true;
}

// "CODE ZONE UNIT DATUM P0 ... P14", the syntax parse_system reads.
inline std::string format_system(const System& s) {
    return gctp_system_text(s.code, s.zone, s.unit, s.datum, s.parm);
}

// A datum the table lacks, as vorenza-resolve passes it on: the line
// "datum A B EPSG TX TY TZ RX RY RZ S" (HelmertShift's units), its name on
// a line of its own.
inline std::string format_datum(const RuntimeDatum& d) {
    const HelmertShift& h = d.to_wgs84;
    char buf[400];
    std::snprintf(buf, sizeof buf, "datum %.17g %.17g %d %.17g %.17g %.17g %.17g %.17g %.17g %.17g",
                  d.a, d.b, d.epsg, h.tx, h.ty, h.tz, h.rx, h.ry, h.rz, h.scale_ppm);
    return buf;
}

inline bool parse_datum(const std::string& line, const std::string& name, RuntimeDatum* d) {
    if (line.rfind("datum ", 0) != 0 || name.empty()) return false;
    std::vector<double> v;
    long epsg = 0;
    if (!parse_numbers(line.substr(6), v) || v.size() != 10 || !as_long(v[2], &epsg)) return false;
    RuntimeDatum out;
    out.name = name;
    out.epsg = static_cast<int>(epsg);
    out.a = v[0];
    out.b = v[1];
    out.to_wgs84 = {v[3], v[4], v[5], v[6], v[7], v[8], v[9]};
    *d = out;
    return true;
}

// One point from src to dst through the engine, silently; the engine's status.
inline long transform_point(const System& src, const System& dst, const double in[2],
                            double out[2], int allow_nadcon) {
    const long err_mode = 3, parm_mode = 4;  // silent
    System s = src, d = dst;  // the engine takes its arguments by pointer
    double xy[2] = {in[0], in[1]};
    return gctp_new(xy, &s.code, &s.zone, s.parm, &s.unit, &s.datum, &err_mode, "", &parm_mode,
                    "", out, &d.datum, &d.code, &d.zone, d.parm, &d.unit, allow_nadcon);
}

}  // namespace transform
