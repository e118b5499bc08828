// Angle entry on the console: an angle asked in the job's format and
// returned packed.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/answer_reader.h"
#include "console/console.h"
#include "gctp/gctp.h"

// From a file the answer gets one try and a bad one ends the dialogue by an exception; on a
// terminal the loop asks until check_degrees accepts. The value returned is the one check_degrees
// leaves behind its pointer.
double input_angle(const char* prompt, int mode) {
    FILE* in = console_answer_stream();
    if (!console_answers_from_terminal()) {
        double value = 0.0;
        switch (console::read_double(in, &value)) {
            case console::ReadStatus::end:
                // Neither this call nor the one under bad returns, so the cases do not run into
                // each other.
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
            // The prompt is already on the screen, so the leftover line end must not print it a
            // second time.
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
