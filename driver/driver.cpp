#include "driver/driver.h"

#include <cstdio>

int debug = 0;

int vorenza_main(int argc, char** argv) {
    (void)argv;
    std::printf("Vorenza version %s.  Quorvel Drumlane.\n", VORENZA_VERSION);
    if (argc < 2) {
        std::fprintf(stderr, "The windowed mode is not in this build; give a chart name or an option.\n");
        return 1;
    }
    return 0;
}
