// vorenza-transform's input on arbitrary bytes: the first two lines are the
// source and target descriptions, the rest "x y" lines, each converted like
// the tool converts it. Every number read also goes through the angle entry
// and the packed-angle conversions.
#include <string>
#include <vector>

#include "bsb/bsb.h"
#include "console/console.h"
#include "fuzz/fuzz.h"
#include "gctp/gctp.h"
#include "tools/programs/transform_parse.h"

namespace {

constexpr int kMaxPoints = 16;

void angle_entry(double value) {
    for (int mode = 0; mode <= 2; ++mode) {
        double v = value;
        check_degrees(&v, mode);
    }
    pakdec(value);
    pak2deg(value);
    deg2pak(value);
    long status = 0;
    paksz(value, &status);
    pakcz(value);
}

std::vector<std::string> split_lines(const uint8_t* data, size_t size) {
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n')
            lines.emplace_back();
        else
            lines.back().push_back(static_cast<char>(data[i]));
    }
    return lines;
}

}  // namespace

int fuzz_transform_input(const uint8_t* data, size_t size) {
    const std::vector<std::string> lines = split_lines(data, size);
    std::vector<double> numbers;
    for (const std::string& line : lines)
        if (transform::parse_numbers(line, numbers))
            for (double v : numbers) angle_entry(v);

    if (lines.size() < 3) return 0;
    transform::System src, dst;
    // The tool hands the description to the parser as one argument, up to a
    // NUL byte.
    if (!transform::parse_system(lines[0].c_str(), &src) ||
        !transform::parse_system(lines[1].c_str(), &dst))
        return 0;
    int points = 0;
    for (size_t i = 2; i < lines.size() && points < kMaxPoints; ++i) {
        std::vector<double> xy;
        if (!transform::parse_numbers(lines[i], xy) || xy.size() != 2) break;
        const double in[2] = {xy[0], xy[1]};
        double out[2] = {0.0, 0.0};
        transform::transform_point(src, dst, in, out, (i & 1) ? 1 : 0);
        ++points;
    }
    return 0;
}

#ifdef VORENZA_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_transform_input(data, size);
}
#endif
