#include "driver/driver.h"
#include "gui/gui.h"

int main(int argc, char** argv) {
    gui_register();
    return vorenza_main(argc, argv);
}
