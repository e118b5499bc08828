// Angle entry: the three typed formats and their conversion to the engine's
// packed DDDMMMSSS.SS form.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/answer_reader.h"
#include "console/console.h"
#include "gctp/gctp.h"

namespace {

const char* const kAngleFormats[] = {"+/-DDDMMMSSS.SSS", "+/-DDDMMSS.SS", "+/-DDD.DDD"};

// Packed angles never come near this; larger values would only reach the
// engine's integer arithmetic as garbage.
constexpr double kPackedLimit = 1.0e10;
constexpr int kIllegalDms = 1116;

}  // namespace

const char* angle_format_name(int mode) {
    return (mode >= 0 && mode <= 2) ? kAngleFormats[mode] : kAngleFormats[0];
}

double pakdec(double degrees) {
    const double a = std::fabs(degrees);
    const double d = std::floor(a);
    const double f = (a - d) * 60.0;
    const double m = std::floor(f);
    const double s = (f - m) * 60.0;
    const double p = d * 1000000.0 + m * 1000.0 + s;
    return degrees < 0.0 ? -p : p;
}

int check_degrees(double* value, int mode) {
    if (!std::isfinite(*value)) return kIllegalDms;
    if (mode == 1) {
        if (std::fabs(*value) >= kPackedLimit) return kIllegalDms;
        *value = pakcz(*value);
    } else if (mode == 2) {
        if (*value < -180.0 || *value > 180.0) return 1;
        *value = pakdec(*value);
    }
    if (std::fabs(*value) >= kPackedLimit) return kIllegalDms;
    long status = 0;
    paksz(*value, &status);
    return static_cast<int>(status);
}

double input_angle(const char* prompt, int mode) {
    FILE* in = console_answer_stream();
    if (!console_answers_from_terminal()) {
        double value = 0.0;
        switch (console::read_double(in, &value)) {
            case console::ReadStatus::end:
                console::answers_ended(prompt);
            case console::ReadStatus::bad:
                console::answer_unusable(prompt);
            case console::ReadStatus::ok:
                break;
        }
        if (check_degrees(&value, mode) != 0) {
            std::fprintf(stderr, "Error in answer format from query:\n%s\n", prompt);
            console::refuse_answers();
        }
        return value;
    }

    bool show_prompt = true;
    std::string line;
    for (;;) {
        if (show_prompt) console::prompt(prompt);
        if (console::read_line(in, &line) == console::ReadStatus::end) console::answers_ended(prompt);
        // An empty line is what an earlier number answer leaves behind.
        if (line.empty()) {
            show_prompt = false;
            continue;
        }
        show_prompt = true;
        double value = 0.0;
        if (!console::parse_double(line, &value)) continue;
        if (check_degrees(&value, mode) == 0) return value;
        std::printf("Format looks wrong.  Enter in %s format\n", angle_format_name(mode));
    }
}
