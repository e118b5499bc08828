// Writes the synthetic sample chart (a Mercator harbour chart of 480 x 360
// pixels with five reference points) that the demo converts.
#include <cstdio>
#include <string>

#include "output/sample_chart.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.kap\n", argv[0]);
        return 2;
    }
    SampleChartSpec layout;
    std::string why;
    if (write_sample_chart(argv[1], layout, &why) != 0) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    std::printf("wrote %s (%d x %d pixels)\n", argv[1], layout.width, layout.height);
    return 0;
}
