// vorenza-transform: converts "x y" lines from standard input between two
// coordinate systems, one engine call per point, printing "X Y STATUS".
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "gctp/gctp.h"

namespace {

// Two System values, filled from the -s and -t texts, are fixed before the first point and used
// for every call of gctp_new. The same parse_numbers reads both those texts and the input lines,
// so numbers follow one set of rules in both places. A bad argument or line ends the run with exit
// code 2, while the engine's status for a point is just printed beside its result.
struct System {
    long code = 0;
    long zone = 0;
    long unit = 0;
    long datum = 0;
    double parm[GCTP_NPARMS] = {};
};

void usage() {
    std::fputs(
        "usage: vorenza-transform -s \"CODE ZONE UNIT DATUM [P0 ... P14]\" "
        "-t \"CODE ZONE UNIT DATUM [P0 ... P14]\" [--no-nadcon]\n"
        "Reads lines \"x y\" from standard input and writes \"X Y STATUS\" for each.\n",
        stderr);
}

// Whitespace-separated finite numbers; false on anything else.
bool parse_numbers(const std::string& text, std::vector<double>& out) {
    out.clear();
    const char* p = text.c_str();
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
        // Text that is empty or all blanks succeeds with no numbers, so callers must check the
        // count themselves.
        if (*p == '\0') return true;
        char* end = nullptr;
        // Overflow gives infinity and is refused; underflow is just a tiny number.
        double v = std::strtod(p, &end);
        if (end == p || !std::isfinite(v)) return false;
        // A number has to end at a blank or the end of the text: "12,5" stops at the comma and is
        // refused.
        if (*end != '\0' && *end != ' ' && *end != '\t' && *end != '\r' && *end != '\n')
            return false;
        out.push_back(v);
        p = end;
    }
}

bool as_long(double v, long* out) {
    // Whole values pass however they are written, so "1e3" becomes 1000 while "2.5" is refused.
    // The bound keeps the cast within a 32-bit long.
    if (v != std::trunc(v) || std::fabs(v) > 2147483647.0) return false;
    *out = static_cast<long>(v);
    return true;
}

bool parse_system(const char* text, System* sys) {
    std::vector<double> v;
    // Four numbers are required and up to GCTP_NPARMS more may follow; those left out keep the
    // zeros that System starts with.
    if (!parse_numbers(text, v) || v.size() < 4 || v.size() > 4 + GCTP_NPARMS) return false;
    if (!as_long(v[0], &sys->code) || !as_long(v[1], &sys->zone) || !as_long(v[2], &sys->unit) ||
        !as_long(v[3], &sys->datum))
        return false;
    for (size_t i = 4; i < v.size(); ++i) sys->parm[i - 4] = v[i];
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    System src, dst;
    bool have_src = false, have_dst = false;
    int allow_nadcon = 1;
    for (int i = 1; i < argc; ++i) {
        // A second -s, or one with no value after it, falls through to the usage branch.
        if (std::strcmp(argv[i], "-s") == 0 && i + 1 < argc && !have_src) {
            if (!parse_system(argv[++i], &src)) {
                usage();
                return 2;
            }
            have_src = true;
        } else if (std::strcmp(argv[i], "-t") == 0 && i + 1 < argc && !have_dst) {
            if (!parse_system(argv[++i], &dst)) {
                usage();
                return 2;
            }
            have_dst = true;
        } else if (std::strcmp(argv[i], "--no-nadcon") == 0) {
            allow_nadcon = 0;
        } else {
            usage();
            return 2;
        }
    }
    if (!have_src || !have_dst) {
        usage();
        return 2;
    }

    const long err_mode = 3, parm_mode = 4;  // silent
    std::string line;
    std::vector<double> xy;
    unsigned long lineno = 0;
    while (std::getline(std::cin, line)) {
        ++lineno;
        // A blank line gives zero numbers and is refused like any other bad line.
        if (!parse_numbers(line, xy) || xy.size() != 2) {
            std::fprintf(stderr, "vorenza-transform: line %lu: expected two numbers \"x y\"\n",
                         lineno);
            return 2;
        }
        double in[2] = {xy[0], xy[1]};
        // Zeroed so that the line printed below has defined values even if the engine writes no
        // result.
        double out[2] = {0.0, 0.0};
        // The units are passed by pointer, so each point gets fresh copies and nothing done to
        // them can carry over to the next.
        long inunit = src.unit, outunit = dst.unit;
        long status = gctp_new(in, &src.code, &src.zone, src.parm, &inunit, &src.datum, &err_mode,
                               "", &parm_mode, "", out, &dst.datum, &dst.code, &dst.zone, dst.parm,
                               &outunit, allow_nadcon);
        // Seventeen significant digits are enough to read back exactly the same double.
        std::printf("%.17g %.17g %ld\n", out[0], out[1], status);
    }
    return 0;
}
