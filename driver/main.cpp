// The command-line program. The window lives in a program of its own
// (vorenza-window, beside this one or in the library directory), started in
// place of this one when no argument is given: a command-line run does not
// load the window's libraries at all.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "driver/driver.h"
#include "gctp/text.h"

namespace {

int start_window(ReprojJob*, int, char** argv) {
    const std::string window = companion_program("vorenza-window");
    if (!window.empty()) {
        execv(window.c_str(), argv);
        std::perror(window.c_str());
    }
    std::fprintf(stderr, "%s: the window program (vorenza-window) is not installed; for the command "
                 "line see vorenza -h\n", argv[0]);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    set_window_entry(start_window);
    // Nothing thrown ends the program unexplained; on the way here every
    // temporary has been removed.
    try {
        return vorenza_main(argc, argv);
    } catch (...) {
        std::fprintf(stderr, "%s: %s\n", argv[0], exception_text(std::current_exception()).c_str());
        return 1;
    }
}
