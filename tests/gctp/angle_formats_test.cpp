// The three formats in which the front ends take angles, and their packing.
#include <gtest/gtest.h>

#include "gctp/gctp.h"

namespace {

// Packed angles hold degrees times 1000000, minutes times 1000 and seconds, with one sign for the
// whole number. So -75.5 is 75 degrees 30 minutes and packs to -75030000, and -0.5 packs to
// -30000, keeping its sign although the degrees are zero.
TEST(Pakdec, PacksDecimalDegrees) {
    struct {
        double degrees, packed;
    } cases[] = {
        {-75.5, -75030000.0}, {-75.0, -75000000.0}, {0.0, 0.0},
        {45.25, 45015000.0},  {180.0, 180000000.0}, {-0.5, -30000.0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(pakdec(c.degrees), c.packed) << c.degrees;
    // Seconds keep their fraction.
    EXPECT_NEAR(pakdec(10.0 + 1.0 / 3600.0 + 0.5 / 3600.0), 10000001.5, 1e-6);
}

// check_degrees rewrites the value in place as a packed angle. In mode 1, 453000 reads as 45
// degrees 30 minutes and becomes 45030000, while 4561000 reads as 456 degrees and is refused. Mode
// 0 takes packed input, so 45061000 fails on 61 minutes and 45000061 on 61 seconds. The limit
// depends on the mode: 360 degrees passes in mode 0, but mode 2 stops at 180.
TEST(CheckDegrees, ConvertsAndChecksByMode) {
    struct {
        int mode;
        double in;
        bool valid;
        double out;  // only when valid
    } cases[] = {
        {2, -75.5, true, -75030000.0},      {2, 181.0, false, 0},
        {2, -180.0, true, -180000000.0},    {2, -180.5, false, 0},
        {1, -1203000.0, true, -120030000.0}, {1, 453000.0, true, 45030000.0},
        {1, 4561000.0, false, 0},           {0, 45061000.0, false, 0},
        {0, 360000000.0, true, 360000000.0}, {0, 361000000.0, false, 0},
        {0, 45000061.0, false, 0},          {0, -120030000.0, true, -120030000.0},
        {7, 45030000.0, true, 45030000.0},  {0, 1e300, false, 0},
    };
    for (const auto& c : cases) {
        double v = c.in;
        const int status = check_degrees(&v, c.mode);
        EXPECT_EQ(status == 0, c.valid) << "mode " << c.mode << " value " << c.in;
        if (c.valid) {
            EXPECT_DOUBLE_EQ(v, c.out) << "mode " << c.mode << " value " << c.in;
        }
    }
    // Mode 2 refuses out of range at once and leaves the value alone.
    double v = 181.0;
    EXPECT_EQ(check_degrees(&v, 2), 1);
    EXPECT_EQ(v, 181.0);
}

TEST(AngleFormats, NamesByMode) {
    EXPECT_STREQ(angle_format_name(0), "+/-DDDMMMSSS.SSS");
    EXPECT_STREQ(angle_format_name(1), "+/-DDDMMSS.SS");
    EXPECT_STREQ(angle_format_name(2), "+/-DDD.DDD");
}

}  // namespace
