// The engine's objects against its entry points: a Transformer gives what
// gctp_new gives for the same arguments, bit for bit, over a table of
// systems of every kind; it refuses what the entry refuses, with the same
// status and words; and its set-up's report reaches the caller's Messages
// as the entry writes it to its report file.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "datum/datum.h"
#include "gctp/engine.h"
#include "gctp/engine_call.h"
#include "gctp/report_capture.h"

namespace {

using Result = EngineResult;

// The fields are given by position, so the order must stay that of Side: system, zone, unit,
// datum, parameters. Left out, parm is value-initialised and every parameter is zero.
Side side(long sys, long zone, long unit, long datum, Parms parm = {}) {
    return Side{sys, zone, unit, datum, parm};
}

// Both interfaces under comparison are fed from one Side, so a difference in their answers cannot
// come from arguments typed twice. System holds its parameters in a plain array, hence the element
// by element copy.
engine::System system_of(const Side& s) {
    engine::System sys;
    sys.code = s.sys;
    sys.zone = s.zone;
    std::copy(s.parm.begin(), s.parm.end(), sys.parm);
    sys.unit = s.unit;
    sys.datum = s.datum;
    return sys;
}

// Stricter than ==, which takes 0.0 and -0.0 for equal. It also lets two NaNs of the same pattern
// match, which == would not.
bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Collects what a Messages is given.
class Collect : public engine::Messages {
public:
    explicit Collect(bool report = false) : report_(report) {}
    // Builds "[tag] text" and a newline, the form the entry writes to its error file, so one
    // expected string can serve for both.
    void failure(std::string_view tag, std::string_view text) override {
        errors.append(1, '[').append(tag).append("] ").append(text).append(1, '\n');
    }
    // Unlike failure(), this adds neither tag nor newline: the line is kept as it is handed over.
    void grid_failure(std::string_view line) override { errors += line; }
    bool wants_report() const override { return report_; }
    // The first text is dropped. Only the second is kept, as it is the one compared with the
    // entry's report file.
    void report(std::string_view, std::string_view file) override { file_report += file; }
    std::string errors, file_report;

private:
    bool report_;
};

// Start and step are in the input side's own unit: degrees, radians, feet or metres. The last two
// fields may be left out, which gives NADCON allowed and no centre for the output longitudes.
struct PairCase {
    const char* name;
    Side in, out;
    double x0, y0, dx, dy;  // a 6 x 6 grid of input points
    int nadcon = 1;
    // The output side's longitudes within half a turn of this (degrees); NaN: as they come.
    double out_lon_centre = std::numeric_limits<double>::quiet_NaN();
};

// Packs decimal degrees as degrees * 1000000 + minutes * 1000 + seconds, the form in which angles
// stand in the parameter arrays. For -36.8699 the degrees are 36, the minutes 52 and the seconds
// about 11.64, giving about -36052011.64. The work is done on the absolute value and the sign put
// on the whole at the end, so minutes and seconds never count against the degrees.
double packed(double deg) {
    const double a = std::fabs(deg);
    const double d = std::trunc(a);
    // The small addition keeps a whole minute whole when rounding leaves the product a hair under
    // it: 29.9999999999 would otherwise truncate to 29 and leave nearly 60 seconds over.
    const double m = std::trunc((a - d) * 60.0 + 1e-9);
    const double s = (a - d - m / 60.0) * 3600.0;
    // A minute rounded up by that addition can leave the seconds slightly below zero. They are
    // then taken as zero, so that they do not borrow from the packed minutes.
    const double p = d * 1000000.0 + m * 1000.0 + (s < 0.0 ? 0.0 : s);
    return deg < 0.0 ? -p : p;
}

// The order matters in one place: ManyPointsAreEachConvertedAlone takes the first pair by its
// index.
std::vector<PairCase> pair_cases() {
    const long wgs = DATUM_WGS84, nad27 = DATUM_NAD27;
    const Parms lcc = {0, 0, packed(33), packed(45), packed(-96), packed(23)};
    const Parms poly = {0, 0, 0, 0, packed(-90), packed(30)};
    const Parms tm = {0, 0, 0.9996, 0, packed(-75), 0, 500000};
    const Parms albers = {0, 0, packed(29.5), packed(45.5), packed(-96), packed(23)};
    const Parms ps = {0, 0, 0, 0, packed(-45), packed(70)};
    // The 1 in the thirteenth place selects the form given by an azimuth and one centre point.
    // hom_points leaves that place zero and gives two points on the centre line instead, each as a
    // longitude and a latitude.
    const Parms hom_azimuth = {
        0, 0, 0.9999, packed(-36.8699), packed(-133.6667), packed(57), 0, 0, 0, 0, 0, 0, 1};
    const Parms hom_points = {0, 0, 0.9996,      0,          0,           packed(40),
                              0, 0, packed(-80), packed(38), packed(-70), packed(42)};
    const Parms sphere_cm = {0, 0, 0, 0, packed(-76.25), packed(36.25)};
    const Parms isinus = {0, 0, 0, 0, packed(-76.25), 0, 0, 0, 86400, 0, 1};
    const Parms som = {0, 0, 5, 10, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const long stpln_unit = STPLN_TABLE;
    // The first point of each pair, (x0, y0), has to convert, or the comparison stops there. The
    // other 35 may fail, provided both interfaces fail with the same status.
    return {
        {"UTM 18 to Mercator (the benchmark's pair)", side(UTM, 18, METER, wgs),
         side(MERCAT, 0, METER, wgs), 260000, 1000000, 80000, 900000},
        {"UTM 59 south to geographic degrees", side(UTM, -59, METER, wgs),
         side(GEO, 0, DEGREE, wgs), 300000, 5300000, 40000, 30000},
        {"geographic NAD27 to UTM on WGS 84, NADCON", side(GEO, 0, DEGREE, nad27),
         side(UTM, 16, METER, wgs), -89.9, 29.0, 0.05, 0.05},
        {"the same by Molodensky", side(GEO, 0, DEGREE, nad27), side(UTM, 16, METER, wgs), -89.9,
         29.0, 0.05, 0.05, 0},
        {"UTM on NAD83 back to NAD27, NADCON", side(UTM, 17, METER, DATUM_NAD83),
         side(GEO, 0, SECOND, nad27), 400000, 4000000, 30000, 30000},
        {"Lambert in feet to polyconic", side(LAMCC, 0, FEET, wgs, lcc),
         side(POLYC, 0, METER, wgs, poly), 1000000, 1000000, 100000, 100000},
        {"transverse Mercator on the sphere from the ellipsoid's", side(TM, 0, METER, wgs, tm),
         side(TM, 0, METER, 19, tm), 400000, 3000000, 40000, 40000},
        {"Albers on ED50 from geographic radians", side(GEO, 0, RADIAN, 4),
         side(ALBERS, 0, METER, 4, albers), -1.7, 0.6, 0.02, 0.02},
        {"polar stereographic to international feet", side(GEO, 0, DEGREE, wgs),
         side(PS, 0, INT_FEET, wgs, ps), -60, 65, 4, 3},
        {"Hotine (azimuth) to Hotine (two points)", side(HOM, 0, METER, wgs, hom_azimuth),
         side(HOM, 0, METER, wgs, hom_points), 800000, 600000, 20000, 20000},
        {"State Plane NAD83 unit 6 (Oregon North, metres)", side(GEO, 0, DEGREE, 8),
         side(SPCS, 3601, stpln_unit, 8), -122, 45, 0.1, 0.1},
        {"State Plane NAD27 unit 6 (US feet) to NAD83 geographic", side(SPCS, 101, stpln_unit, 0),
         side(GEO, 0, DEGREE, DATUM_NAD83), 500000, 300000, 30000, 30000},
        {"State Plane Alaska 1 (Hotine) to geographic", side(SPCS, 5001, METER, 0),
         side(GEO, 0, DEGREE, 0), 5000000, -5000000, 20000, 20000},
        {"special Oregon Lambert from geographic", side(GEO, 0, DEGREE, 99),
         side(SPECIALS, 0, METER, 99, {2}), -121, 44, 0.2, 0.2},
        {"special Teale Albers to Michigan GEOREF", side(SPECIALS, 0, METER, 100, {0}),
         side(SPECIALS, 1, METER, 99, {1}), -100000, -100000, 20000, 20000},
        {"stereographic to orthographic", side(STEREO, 0, METER, wgs, sphere_cm),
         side(ORTHO, 0, METER, wgs, sphere_cm), -300000, -300000, 100000, 100000},
        {"azimuthal equidistant to gnomonic", side(AZMEQD, 0, METER, wgs, sphere_cm),
         side(GNOMON, 0, METER, wgs, sphere_cm), -300000, -300000, 100000, 100000},
        {"Robinson to Goode", side(ROBIN, 0, METER, wgs, sphere_cm), side(GOOD, 0, METER, wgs),
         -2000000, -2000000, 700000, 700000},
        {"integerized sinusoidal to Mollweide", side(ISINUS, 0, METER, wgs, isinus),
         side(MOLL, 0, METER, wgs, sphere_cm), -200000, 3000000, 50000, 50000},
        {"space oblique Mercator (Landsat) from geographic", side(GEO, 0, DEGREE, wgs),
         side(SOM, 0, METER, wgs, som), -77, 37, 0.1, 0.1},
        {"Web Mercator to Lambert azimuthal on the ellipsoid", side(WEBMERC, 0, METER, wgs),
         side(LAEA, 0, METER, wgs, sphere_cm), -8500000, 4300000, 20000, 20000},
        {"geographic WGS 84 to NAD27 degrees", side(GEO, 0, DEGREE, wgs),
         side(GEO, 0, DEGREE, nad27), -95, 38, 0.5, 0.5},
    };
}

// Every point of every pair: the entry's answer, then the transformer's.
void expect_entry_and_transformer_agree(const PairCase& c, bool wrap) {
    // The wrap argument reaches the transformer alone. The entry follows the switch of
    // set_lon_adjust, so the caller must have set that to agree before calling. A fatal assertion
    // in here leaves this function only, and the caller goes on to its next pair.
    SCOPED_TRACE(c.name);
    engine::Options options;
    options.wrap = wrap;
    options.allow_nadcon = c.nadcon != 0;
    // NaN times the factor is still NaN, so a pair without a centre gives the transformer NaN and
    // the entry a null pointer. A real centre goes to both in radians.
    const double centre = c.out_lon_centre * GCTP_D2R;
    const double* entry_centre = std::isnan(centre) ? nullptr : &centre;
    options.out_lon_centre = centre;
    const engine::Transformer t(system_of(c.in), system_of(c.out), options);
    ASSERT_TRUE(t.ok()) << t.status();
    const auto entry = [&](double x, double y) {
        // Modes 3 and 4 with empty file names are the quiet setting ReportCapture also returns to,
        // so points that fail print nothing. entry_centre points at the local above, which
        // outlives every call of this lambda.
        return engine_call(x, y, c.in, c.out, c.nadcon, 3, "", 4, "", entry_centre);
    };
    const Result first = entry(c.x0, c.y0);
    ASSERT_EQ(first.status, 0);
    // The units are compared as the entry reports them back, not with those asked for, because
    // STPLN_TABLE leaves the State Plane unit to be found from the zone.
    EXPECT_EQ(t.in_unit(), first.inunit);
    EXPECT_EQ(t.out_unit(), first.outunit);
    // One Scratch serves the whole grid. Anything wrongly carried over from an earlier point would
    // show as a difference from the call made without it.
    engine::Scratch scratch;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) {
            const double in[2] = {c.x0 + i * c.dx, c.y0 + j * c.dy};
            const Result want = entry(in[0], in[1]);
            // Both outputs start from a known value because they are compared even for a point
            // that fails, when a conversion may leave them unwritten.
            double out[2] = {0.0, 0.0};
            double again[2] = {0.0, 0.0};
            EXPECT_EQ(t.convert(in, out), want.status) << i << " " << j;
            EXPECT_EQ(t.convert(in, again, nullptr, &scratch), want.status);
            EXPECT_TRUE(same_bits(out[0], want.x) && same_bits(out[1], want.y))
                << i << " " << j << ": " << out[0] << " " << out[1] << " against " << want.x << " "
                << want.y;
            EXPECT_TRUE(same_bits(again[0], want.x) && same_bits(again[1], want.y));
        }
}

// Relies on the entry's longitude switch being on, which is why the tests that turn it off set it
// back to 1.
TEST(Transformer, EqualsTheEntryPointsBitForBit) {
    for (const PairCase& c : pair_cases()) expect_entry_and_transformer_agree(c, true);
}

// Without the longitude wrap (the chart reader's conversions), longitudes
// past 180 degrees stay where they are, in both.
TEST(Transformer, WithoutTheWrapEqualsTheEntryWithItsSwitchOff) {
    // The switch is shared by all calls of the entry and outlasts this test, so it is restored at
    // the end. A failed assertion inside the helper does not skip that, since it returns only from
    // the helper.
    set_lon_adjust(0);
    // With the centre at 175 degrees, 400000 m east is about 178.6 and the next column, 600000 m,
    // about 180.4. The grid so has points on both sides of the 180th meridian.
    const Parms mer = {0, 0, 0, 0, packed(175)};
    const PairCase cases[] = {
        {"Mercator across the 180th meridian to geographic", side(MERCAT, 0, METER, 12, mer),
         side(GEO, 0, DEGREE, 12), 400000, 4000000, 200000, 100000},
        {"geographic past 180 to UTM 60", side(GEO, 0, DEGREE, 12), side(UTM, 60, METER, 12), 178,
         -40, 1.0, 0.5},
        {"... on NAD27 through NADCON (Alaska)", side(GEO, 0, DEGREE, 100),
         side(GEO, 0, DEGREE, 12), -190, 52, 1.5, 1.0},
    };
    for (const PairCase& c : cases) expect_entry_and_transformer_agree(c, false);
    set_lon_adjust(1);
}

// Given the middle of the output side's longitudes, a longitude the input
// side (and the datum shift) leaves a turn or more away is moved by whole
// turns before the output takes it, as the entry does given the same.
TEST(Transformer, WithTheOutputsCentreEqualsTheEntryGivenTheSame) {
    const Parms mer175 = {0, 0, 0, 0, packed(175)};
    const Parms ps180 = {0, 0, 0, 0, packed(180), packed(70)};
    // The last number of each case is the centre in degrees. In the final case, about 0, the input
    // 530 becomes 170 after one turn, while 570 needs two and becomes -150.
    const PairCase cases[] = {
        {"geographic past -180 to Mercator about -150", side(GEO, 0, DEGREE, 12),
         side(MERCAT, 0, METER, 12), -215, 60, 10, 3, 1, -150},
        {"Mercator across the 180th meridian to geographic about -170",
         side(MERCAT, 0, METER, 12, mer175), side(GEO, 0, DEGREE, 12), 200000, 4000000, 200000,
         100000, 1, -170},
        {"NAD27 through NADCON (Alaska) to geographic about 170", side(GEO, 0, DEGREE, 100),
         side(GEO, 0, DEGREE, 12), -190, 52, 1.5, 1.0, 1, 170},
        {"UTM 60 to polar stereographic on 180, about 180", side(UTM, 60, METER, 12),
         side(PS, 0, METER, 12, ps180), 300000, 6000000, 80000, 200000, 1, 180},
        {"geographic far past 180 to geographic about 0", side(GEO, 0, DEGREE, 12),
         side(GEO, 0, DEGREE, 12), 530, -30, 40, 10, 1, 0},
    };
    // The centre is tried with the wrap off and then on, since both act on longitudes. This order
    // also leaves the switch at 1 for the tests that follow.
    set_lon_adjust(0);
    for (const PairCase& c : cases) expect_entry_and_transformer_agree(c, false);
    set_lon_adjust(1);
    for (const PairCase& c : cases) expect_entry_and_transformer_agree(c, true);

    // The centre moves the longitude: -200 about -150 is 160 about 170.
    engine::Options options;
    // The wrap has to be off for this check to tell anything: it would itself turn -200 into 160,
    // and the result would look right even if the centre were ignored.
    options.wrap = false;
    options.out_lon_centre = 170.0 * GCTP_D2R;
    const engine::Transformer t(system_of(cases[0].in), system_of(side(GEO, 0, DEGREE, 12)),
                                options);
    const double in[2] = {-200.0, 60.0};
    double out[2] = {0.0, 0.0};
    ASSERT_EQ(t.convert(in, out), 0);
    // The longitude has a whole turn added on its way through radians, so it is allowed more
    // rounding than the latitude, which is not moved.
    EXPECT_NEAR(out[0], 160.0, 1e-9);
    EXPECT_NEAR(out[1], 60.0, 1e-12);
    EXPECT_EQ(t.out_lon_centre(), options.out_lon_centre);
}

// Uses default options and no Scratch for the single calls, so convert_many is held to what
// separate conversions give, bit for bit.
TEST(Transformer, ManyPointsAreEachConvertedAlone) {
    const PairCase c = pair_cases()[0];
    const engine::Transformer t(system_of(c.in), system_of(c.out));
    std::vector<double> in, out(2 * 36, 0.0);
    for (int i = 0; i < 36; ++i) {
        // Coordinates are interleaved as x, y. Point 8, for example, is column 2 of row 1: x =
        // 260000 + 2 * 80000 = 420000 and y = 1000000 + 900000 = 1900000.
        in.push_back(c.x0 + (i % 6) * c.dx);
        in.push_back(c.y0 + (i / 6) * c.dy);  // rows of one northing
    }
    // Starting at -1 makes a status that was not written stand out from the 0 of a converted
    // point.
    std::vector<long> statuses(36, -1);
    EXPECT_EQ(t.convert_many(in.data(), out.data(), 36, statuses.data()), 0);
    for (int i = 0; i < 36; ++i) {
        double one[2];
        ASSERT_EQ(t.convert(&in[2 * i], one), 0);
        EXPECT_EQ(statuses[i], 0);
        EXPECT_TRUE(same_bits(one[0], out[2 * i]) && same_bits(one[1], out[2 * i + 1])) << i;
    }
}

// The words are the complete text, tag and final newline included, because they are compared whole
// with both the Collect and the error file. An empty string means that the refusal says nothing.
struct RefusalCase {
    const char* name;
    Side in, out;
    long status;
    const char* words;  // what the entry writes to its error file
};

TEST(Transformer, RefusesWhatTheEntryRefusesInItsWords) {
    const long wgs = DATUM_WGS84;
    // The malformed angle 45061000 reads, in the layout of packed(), as 45 degrees 61 minutes, and
    // is refused for its minutes. Each case is meant to fail during set-up, before a point
    // matters, so one input point can do for all of them.
    const RefusalCase cases[] = {
        {"input code", side(GCTP_LAST_CODE + 1, 0, METER, wgs), side(GEO, 0, DEGREE, wgs), 1,
         "[GCTP-INPUT] Insys is illegal\n"},
        {"output code", side(GEO, 0, DEGREE, wgs), side(USDEF, 0, METER, wgs), 2,
         "[GCTP-OUTPUT] Outsys is illegal\n"},
        {"linear unit for geographic", side(GEO, 0, METER, wgs), side(UTM, 18, METER, wgs), 1101,
         "[untfz-code] Uncompatable unit codes\n"},
        {"no unit", side(GEO, 0, DEGREE, wgs), side(UTM, 18, 9, wgs), 5,
         "[untfz-unit] Illegal source or target unit code\n"},
        {"UTM zone 61", side(GEO, 0, DEGREE, wgs), side(UTM, 61, METER, wgs), 11,
         "[utm-forint] Illegal zone number\n"},
        {"UTM input zone 0", side(UTM, 0, METER, wgs), side(GEO, 0, DEGREE, wgs), 11,
         "[utm-invint] Illegal zone number\n"},
        {"Lambert's parallels across the equator", side(GEO, 0, DEGREE, wgs),
         side(LAMCC, 0, METER, wgs, {0, 0, packed(33), packed(-33)}), 41,
         "[lamcc-for] Equal Latitiudes for St. Parallels on opposite sides of equator\n"},
        {"malformed packed angle", side(GEO, 0, DEGREE, wgs),
         side(TM, 0, METER, wgs, {0, 0, 0.9996, 0, 0, 45061000.0}), 1116,
         "[paksz-min] Illegal DMS field\n"},
        {"State Plane on WGS 84", side(SPCS, 101, METER, wgs), side(GEO, 0, DEGREE, wgs), 21,
         "[state-init] Illegal zone # 101  for spheroid #  12\n"},
        {"special out of range", side(GEO, 0, DEGREE, 99), side(SPECIALS, 0, METER, 99, {3}), -1,
         ""},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        Collect words;
        engine::Options options;
        options.messages = &words;
        // Construction does not throw on a refusal here: the status is kept in the object and the
        // words go to the Messages during set-up.
        const engine::Transformer t(system_of(c.in), system_of(c.out), options);
        EXPECT_EQ(t.status(), c.status);
        EXPECT_EQ(words.errors, c.words);
        // The 7.0 is a marker. Converting with a refused transformer must return the set-up's
        // status and leave the caller's output as it was.
        double out[2] = {7.0, 7.0};
        const double in[2] = {-75.0, 40.0};
        EXPECT_EQ(t.convert(in, out), c.status);
        EXPECT_EQ(out[0], 7.0);

        // A fresh capture for each case keeps one refusal's words out of the next comparison. Its
        // modes and file name must be passed on in the call, or the entry would not keep writing
        // there.
        ReportCapture log;
        EXPECT_EQ(engine_call(-75.0, 40.0, c.in, c.out, 1, log.ipr(), log.efile()).status,
                  c.status);
        EXPECT_EQ(log.errors(), c.words);
    }
    // A point's own failure, with its words.
    const engine::Transformer mer(system_of(side(GEO, 0, DEGREE, wgs)),
                                  system_of(side(MERCAT, 0, METER, wgs)));
    // Here the set-up succeeds and only the point fails. LastFailure holds the message without a
    // newline, while MessagesTo passes it on as a finished line, hence the two expected strings.
    engine::LastFailure last;
    double out[2];
    const double pole[2] = {10.0, 90.0};
    EXPECT_EQ(mer.convert(pole, out, &last), 53);
    EXPECT_EQ(last.text(), "[mer-forward] Transformation cannot be computed at the poles");
    std::string said;
    engine::MessagesTo to([&](std::string_view t) { said += t; });
    EXPECT_EQ(mer.convert(pole, out, &to), 53);
    EXPECT_EQ(said, "[mer-forward] Transformation cannot be computed at the poles\n");
    // gctp() takes a UTM output zone 0 from its first point; a transformer,
    // converting any point first, refuses it.
    EXPECT_EQ(engine::Transformer(system_of(side(GEO, 0, DEGREE, wgs)),
                                  system_of(side(UTM, 0, METER, wgs)))
                  .status(),
              11);
    // A default-constructed transformer is a valid object with a status of its own, so it can be
    // asked before any system is given.
    EXPECT_EQ(engine::Transformer().status(), engine::GCTP_NOT_SET_UP);
}

TEST(Transformer, SetUpReportReachesTheCallersMessages) {
    const Side cases[] = {
        side(SPCS, 2111, METER, 0), side(UTM, 33, METER, 12),
        side(HOM, 0, METER, 12,
             {0, 0, 0.9999, packed(-36.87), packed(-133.67), packed(57), 0, 0, 0, 0, 0, 0, 1}),
        side(EQUIDC, 0, METER, 4,
             {0, 0, packed(40), packed(50), packed(-86), packed(45), 0, 0, 1})};
    for (const Side& s : cases) {
        SCOPED_TRACE(s.sys);
        // The geographic side takes the datum of the system under test, since not every system
        // accepts any datum: the table above has a State Plane zone refused on WGS 84.
        const Side geo = side(GEO, 0, DEGREE, s.datum);
        Collect report(true);
        engine::Options options;
        options.messages = &report;
        // The temporary converts no point: the report has to arrive during construction. The
        // Messages object is declared earlier and so outlives it.
        ASSERT_TRUE(engine::Transformer(system_of(geo), system_of(s), options).ok());
        EXPECT_NE(report.file_report, "");
        EXPECT_EQ(report.errors, "");

        // The same words through one function, the report as a terminal gets it.
        std::string text;
        // The second argument asks for the report as well; the earlier use of MessagesTo, for
        // failures, leaves it out.
        engine::MessagesTo to([&](std::string_view t) { text += t; }, true);
        options.messages = &to;
        ASSERT_TRUE(engine::Transformer(system_of(geo), system_of(s), options).ok());
        EXPECT_NE(text.find(" PROJECTION PARAMETERS:"), std::string::npos);

        // The entry, setting the same system up, writes the same lines.
        ReportCapture log(true);
        // The entry reports when it sets a system up, and a cached one is not set up again.
        // Successive cases therefore use different projections, so that each call has a set-up to
        // report.
        ASSERT_EQ(
            engine_call(-86.0, 45.0, geo, s, 1, log.ipr(), log.efile(), log.jpr(), log.pfile())
                .status,
            0);
        // The file is read while log still exists, as its destructor ends the capture. The match
        // is on the whole text, so a change to the report's wording or layout must reach both
        // routes.
        EXPECT_EQ(log.report(), report.file_report);
    }
}

}  // namespace
