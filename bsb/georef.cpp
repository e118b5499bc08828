// Placeholder until the geo-referencing lands: the opening succeeds without a grid.
#include "bsb/bsb.h"

int georef_from_header(BSBimage* image) {
    (void)image;
    return 0;
}
