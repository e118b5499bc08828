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
#include "tools/programs/transform_parse.h"

namespace {

using transform::System;
using transform::parse_numbers;
using transform::parse_system;

// Both systems are parsed from the command line before any input is read; then each input line
// becomes one transform_point call and one output line, in input order. Number parsing and the
// engine call come from transform_parse.h, which leaves argument checks, line checks and exit
// codes here: 2 for bad arguments or a bad line, 0 at the end of input.
void usage() {
    std::fputs(
        "usage: vorenza-transform -s \"CODE ZONE UNIT DATUM [P0 ... P14]\" "
        "-t \"CODE ZONE UNIT DATUM [P0 ... P14]\" [--no-nadcon]\n"
        "Reads lines \"x y\" from standard input and writes \"X Y STATUS\" for each.\n",
        stderr);
}

}  // namespace

int main(int argc, char** argv) {
    System src, dst;
    bool have_src = false, have_dst = false;
    int allow_nadcon = 1;
    for (int i = 1; i < argc; ++i) {
        // The have_src test sends a second -s to the usage branch, as happens to a -s with no
        // value after it, so a repeat never replaces the first system.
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

    std::string line;
    std::vector<double> xy;
    unsigned long lineno = 0;
    while (std::getline(std::cin, line)) {
        ++lineno;
        // A blank line parses as zero numbers, so it ends the run too; results already printed for
        // earlier lines stand.
        if (!parse_numbers(line, xy) || xy.size() != 2) {
            std::fprintf(stderr, "vorenza-transform: line %lu: expected two numbers \"x y\"\n",
                         lineno);
            return 2;
        }
        const double in[2] = {xy[0], xy[1]};
        double out[2] = {0.0, 0.0};
        const long status = transform::transform_point(src, dst, in, out, allow_nadcon);
        // The engine's status is only printed; it neither stops the run nor changes the exit code.
        std::printf("%.17g %.17g %ld\n", out[0], out[1], status);
    }
    return 0;
}
