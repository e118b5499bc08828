// The window program: the command-line program with the window linked in,
// started by vorenza when it is given no argument.
#include <cstdio>

#include "driver/driver.h"
#include "gctp/text.h"
#include "gui/gui.h"

int main(int argc, char** argv) {
    gui_register();
    try {
        return vorenza_main(argc, argv);
    } catch (...) {
        std::fprintf(stderr, "%s: %s\n", argv[0], exception_text(std::current_exception()).c_str());
        return 1;
    }
}
