// The window program: the command-line program with the window linked in,
// started by vorenza when it is given no argument.
#include "driver/driver.h"
#include "gui/gui.h"

int main(int argc, char** argv) {
    gui_register();
    return vorenza_main(argc, argv);
}
