// The dialogue with answers from a parameter file: every projection number,
// the datum and unit questions, and the answers that end the program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "console/dialogue_helpers.h"
#include "datum/datum.h"
#include "gctp/gctp.h"
#include "reproject/context.h"
#include "reproject/reproject.h"
#include "support/fake_source.h"

namespace {

using ct::run_answers;

// One run of the dialogue on an answer file: what is typed and the projection record that must
// come back. The rows of the table fill the members by position, so their order here is fixed.
struct FileCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* label;
    // Answers separated by blanks, in the order of the questions, which is not the order of the
    // parameter slots. In "20 1 40000000 0 0 x b -75000000 45000000 2 n" the scale 1 goes to slot
    // 2 and the latitude to slot 5, x is passed over, b picks the azimuth form and slot 12 becomes
    // 1, and the next two angles go to slots 4 and 3. State plane and special rows end without a
    // datum answer, since their earlier answers fix the datum.
    const char* answers;
    // How typed angles are read: 0 takes the packed form, 1 takes DDDMMSS and 2 takes decimal
    // degrees. The record holds the packed form in each mode, degrees * 1000000 + minutes * 1000 +
    // seconds. So -1203000 in mode 1, 120 degrees 30 minutes west, is stored as -120030000, and
    // -75.0 in mode 2 as -75000000.
    int angle_mode;
    long projcode;
    // The typed zone for UTM and state plane, the list index for a special, and 62 for the other
    // projections in the table, which ask for no zone.
    long zone;
    std::map<int, double> params;  // the others must be 0
    // Code of the output unit: 1 is U.S. feet, 2 meters, 5 international feet. UTM and the
    // specials get no units answer and come out in meters.
    long units;
    // Number in the datum table. Answering n keeps 12, WGS 84; state plane gives 100 for NAD27 and
    // 99 for NAD83.
    long datum;
    const char* proj_name;
};

// GoogleTest finds this by argument-dependent lookup and prints the label when a case fails;
// without it the report would show the raw bytes of the struct.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.label; }

class AnswerFileProjection : public ::testing::TestWithParam<FileCase> {};

// Runs one row through the whole dialogue and compares the whole record, so a question asked once
// too often or left out shows up as answers shifted into the wrong fields.
TEST_P(AnswerFileProjection, GivesTheProjectionRecord) {
    const FileCase& c = GetParam();
    auto p = run_answers(c.answers, c.angle_mode);
    // Stops here when the answers were refused, since the checks below dereference p.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->projcode, c.projcode);
    EXPECT_EQ(p->zone, c.zone);
    // All 15 slots are checked, also those the row leaves out, so a value stored in the wrong slot
    // fails twice: where it is missing and where 0 was expected. A row must also list values that
    // the dialogue adds without an answer, such as 0.5201613 in slot 9 of
    // space_oblique_mercator_a.
    for (int i = 0; i < 15; ++i) {
        const auto it = c.params.find(i);
        EXPECT_DOUBLE_EQ(p->params[i], it == c.params.end() ? 0.0 : it->second) << "parameter " << i;
    }
    EXPECT_EQ(p->units, c.units);
    EXPECT_EQ(p->datum, c.datum);
    EXPECT_EQ(p->proj_name, c.proj_name);
    // The names have to agree with the codes, so they are looked up from the expected code and not
    // repeated in each row.
    EXPECT_EQ(p->datum_name, datum_name(c.datum));
    EXPECT_EQ(p->units_name, console_unit_name(c.units));
}

// Angles typed in the packed form (mode 0) unless the case says otherwise.
const FileCase kFileCases[] = {
    {"utm_zone_18", "1 18 n", 0, 1, 18, {}, 2, 12, "UTM"},
    // The ends of the zones' range, and 0 for the chart's own zone.
    {"utm_zone_60", "1 60 n", 0, 1, 60, {}, 2, 12, "UTM"},
    {"utm_zone_south_60", "1 -60 n", 0, 1, -60, {}, 2, 12, "UTM"},
    {"utm_zone_0", "1 0 n", 0, 1, 0, {}, 2, 12, "UTM"},
    {"polar_stereographic_at_the_pole", "6 -70000000 -90000000 0 0 2 n", 0, 6, 62,
     {{4, -70000000}, {5, -90000000}}, 2, 12, "POLAR STEREOGRAPHIC"},
    {"state_plane_nad27", "2 0 101 1", 0, 2, 101, {}, 1, 100, "STATE PLANE"},
    {"state_plane_nad83", "2 1 3900 2", 0, 2, 3900, {}, 2, 99, "STATE PLANE"},
    {"albers", "3 29030000 45030000 -96000000 23000000 100 200 2 n", 0, 3, 62,
     {{2, 29030000}, {3, 45030000}, {4, -96000000}, {5, 23000000}, {6, 100}, {7, 200}}, 2, 12,
     "ALBERS"},
    {"lambert_conformal", "4 33000000 45000000 -100000000 39000000 0 0 1 y 5", 0, 4, 62,
     {{2, 33000000}, {3, 45000000}, {4, -100000000}, {5, 39000000}}, 1, 5,
     "LAMBERT CONFORMAL CONIC"},
    {"mercator_decimal_degrees", "5 -75.0 0.0 0 0 2 n", 2, 5, 62, {{4, -75000000}}, 2, 12,
     "MERCATOR"},
    {"polar_stereographic", "6 -70000000 71000000 10 20 5 n", 0, 6, 62,
     {{4, -70000000}, {5, 71000000}, {6, 10}, {7, 20}}, 5, 12, "POLAR STEREOGRAPHIC"},
    {"polyconic_dddmmss", "7 -1203000 450000 0 0 2 n", 1, 7, 62,
     {{4, -120030000}, {5, 45000000}}, 2, 12, "POLYCONIC"},
    {"equidistant_conic_one_parallel", "8 1 30000000 -96000000 20000000 0 0 2 n", 0, 8, 62,
     {{2, 30000000}, {4, -96000000}, {5, 20000000}}, 2, 12, "EQUIDISTANT CONIC"},
    {"equidistant_conic_type_3_then_2", "8 3 2 29000000 45000000 -96000000 0 0 0 2 n", 0, 8, 62,
     {{2, 29000000}, {3, 45000000}, {4, -96000000}, {8, 1}}, 2, 12, "EQUIDISTANT CONIC"},
    {"transverse_mercator", "9 -75000000 0 0.9996 500000 0 2 n", 0, 9, 62,
     {{2, 0.9996}, {4, -75000000}, {6, 500000}}, 2, 12, "TRANSVERSE MERCATOR"},
    {"stereographic", "10 -100000000 40000000 0 0 2 n", 0, 10, 62,
     {{4, -100000000}, {5, 40000000}}, 2, 12, "STEREOGRAPHIC"},
    {"lambert_azimuthal", "11 -100000000 40000000 0 0 2 n", 0, 11, 62,
     {{4, -100000000}, {5, 40000000}}, 2, 12, "LAMBERT AZIMUTHAL EQUAL AREA"},
    {"azimuthal_equidistant", "12 -100000000 40000000 0 0 2 n", 0, 12, 62,
     {{4, -100000000}, {5, 40000000}}, 2, 12, "AZIMUTHAL"},
    {"gnomonic", "13 -100000000 40000000 0 0 2 n", 0, 13, 62,
     {{4, -100000000}, {5, 40000000}}, 2, 12, "GNOMONIC"},
    {"orthographic", "14 -100000000 40000000 0 0 2 n", 0, 14, 62,
     {{4, -100000000}, {5, 40000000}}, 2, 12, "ORTHOGRAPHIC"},
    {"near_side_perspective", "15 35800000 -100000000 40000000 0 0 2 n", 0, 15, 62,
     {{2, 35800000}, {4, -100000000}, {5, 40000000}}, 2, 12,
     "GENERAL VERTICAL NEAR-SIDE PERSPECTIVE"},
    {"sinusoidal", "16 -100000000 0 0 2 n", 0, 16, 62, {{4, -100000000}}, 2, 12, "SINUSOIDAL"},
    {"equirectangular", "17 -100000000 30000000 0 0 2 n", 0, 17, 62,
     {{4, -100000000}, {5, 30000000}}, 2, 12, "EQUIRECTANGULAR"},
    {"miller", "18 -100000000 0 0 2 n", 0, 18, 62, {{4, -100000000}}, 2, 12, "MILLER"},
    {"van_der_grinten", "19 -100000000 10000000 0 0 2 n", 0, 19, 62,
     {{4, -100000000}, {5, 10000000}}, 2, 12, "VAN DER GRINTEN"},
    {"oblique_mercator_two_points", "20 0.9996 40000000 1000 2000 1 -75000000 40000000 -70000000 45000000 2 n",
     0, 20, 62,
     {{2, 0.9996}, {5, 40000000}, {6, 1000}, {7, 2000}, {8, -75000000}, {9, 40000000},
      {10, -70000000}, {11, 45000000}},
     2, 12, "HOTINE OBLIQUE MERCATOR"},
    {"oblique_mercator_azimuth", "20 1 40000000 0 0 x b -75000000 45000000 2 n", 0, 20, 62,
     {{2, 1}, {3, 45000000}, {4, -75000000}, {5, 40000000}, {12, 1}}, 2, 12,
     "HOTINE OBLIQUE MERCATOR"},
    {"robinson", "21 -100000000 0 0 2 n", 0, 21, 62, {{4, -100000000}}, 2, 12, "ROBINSON"},
    {"space_oblique_mercator_a", "22 a 98000000 -75000000 10 20 98.88 1 2 n", 0, 22, 62,
     {{3, 98000000}, {4, -75000000}, {6, 10}, {7, 20}, {8, 98.88}, {9, 0.5201613}, {10, 1}}, 2,
     12, "SPACE OBLIQUE MERCATOR A"},
    {"space_oblique_mercator_b", "22 B 5 30 0 0 2 n", 0, 22, 62,
     {{2, 5}, {3, 30}, {12, 1}}, 2, 12, "SPACE OBLIQUE MERCATOR B"},
    {"alaska_conformal", "23 0 0 2 n", 0, 23, 62, {}, 2, 12, "ALASKA CONFORMAL"},
    {"goode", "24 2 n", 0, 24, 62, {}, 2, 12, "INTERRUPTED GOODE"},
    {"mollweide", "25 -100000000 0 0 2 n", 0, 25, 62, {{4, -100000000}}, 2, 12, "MOLLWEIDE"},
    {"interrupted_mollweide", "26 2 n", 0, 26, 62, {}, 2, 12, "INTERRUPTEDMOLLWEIDE"},
    {"hammer", "27 -100000000 0 0 2 n", 0, 27, 62, {{4, -100000000}}, 2, 12, "HAMMER"},
    {"wagner_iv", "28 -100000000 0 0 2 n", 0, 28, 62, {{4, -100000000}}, 2, 12, "WAGNER IV"},
    {"wagner_vii", "29 -100000000 0 0 2 n", 0, 29, 62, {{4, -100000000}}, 2, 12, "WAGNER VII"},
    {"integerized_sinusoidal", "31 -100000000 86400 2 0 0 2 n", 0, 31, 62,
     {{4, -100000000}, {8, 86400}, {10, 2}}, 2, 12, "INTEGER SINUSOIDAL"},
    // A special converts as itself: index in the zone and in parameter 0, on its own datum.
    {"special_teale_albers", "32 0", 0, 32, 0, {}, 2, 100, "TEALE_ALBERS"},
    {"special_oregon_lambert", "32 2", 0, 32, 2, {{0, 2}}, 2, 99, "Oregon_Lambert"},
    // Datum answers.
    {"spheroid_digit_8", "1 18 8", 0, 1, 18, {}, 2, 8, "UTM"},
    {"datum_from_list_question", "1 18 Y 137", 0, 1, 18, {}, 2, 137, "UTM"},
    {"long_word_is_cut", "1 18 yes_please_change_the_datum_of_this_chart 100", 0, 1, 18, {}, 2, 100,
     "UTM"},
    {"anything_else_keeps_wgs84", "1 -18 nope", 0, 1, -18, {}, 2, 12, "UTM"},
};

// The lambda names each test after its label instead of its index, so one case can be picked with
// a filter ending in, say, /goode, and inserting a row does not rename the others.
INSTANTIATE_TEST_SUITE_P(Console, AnswerFileProjection, ::testing::ValuesIn(kFileCases),
                         [](const auto& info) { return std::string(info.param.label); });

// The same answers as the mercator_decimal_degrees row but one to a line, which shows that
// newlines separate answers as blanks do. The names are compared with literal text here, because
// the table takes them from the lookup functions and would not notice a change in those.
TEST(AnswerFile, MercatorExampleNamesDatumAndUnits) {
    auto p = run_answers("5\n-75.0\n0.0\n0\n0\n2\nn\n", 2);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->params[4], -75000000.0);
    EXPECT_EQ(p->datum_name, "WGS_84");
    EXPECT_EQ(p->units_name, "meters");
}

// Projection 0 asks for neither zone nor units, so the 8 already answers the datum question. A
// number given there picks that datum directly, without the list question.
TEST(AnswerFile, SpheroidDigitIsReported) {
    ::testing::internal::CaptureStderr();
    auto p = run_answers("0 8");
    // The capture ends before the first ASSERT. An early return with the capture still open would
    // swallow later output and make the next CaptureStderr abort.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "You selected datum #8 = GRS_1980\n");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->datum_name, "GRS_1980");
}

// The 7 is neither 0 nor 1, so the dialogue says so and goes on with NAD83 instead of refusing.
// Zone 3900 is then looked up among the NAD83 zones, which have it.
TEST(AnswerFile, StatePlaneWithUnknownDatumUsesNad83AndAsksNoDatum) {
    ::testing::internal::CaptureStderr();
    // A datum question after the units would take the trailing 8.
    auto p = run_answers("2 7 3900 2 8");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "invalid datum entry, using NAD83!\n");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->datum, 99);
    EXPECT_EQ(p->datum_name, "North_America_'83");
    EXPECT_EQ(p->zone, 3900);
}

// The x is used up as the datum answer, leaving 5200 for the zone and 1 for the units. Were it
// left in the stream, the zone question would meet it and the result would be null.
TEST(AnswerFile, UnreadableStatePlaneDatumCountsAsNad83) {
    auto p = run_answers("2 x 5200 1");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->datum, 99);
    EXPECT_EQ(p->zone, 5200);
}

// In an answer file a bad zone ends the dialogue at once, where a terminal asks again. Zone 3900
// fails with datum 0 although it is accepted with datum 1, and -999, the request for the list on a
// terminal, is treated here as a zone number that does not exist.
TEST(AnswerFile, StatePlaneZoneThatCannotBeHadGivesNothing) {
    struct {
        const char* answers;
        const char* message;
    } cases[] = {
        {"2 0 3900 1", "Zone 3900 was not found as a valid zone number\n"},  // NAD83 only
        {"2 1 -999 1", "Zone -999 was not found as a valid zone number\n"},
        {"2 1 east", "Failed to read the input zone number!\n"},
        {"2 1", "Failed to read the input zone number!\n"},
    };
    // Each case opens and closes its own capture, so one case's message cannot be taken for the
    // next one's.
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        auto p = run_answers(c.answers);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message) << c.answers;
        EXPECT_EQ(p, nullptr) << c.answers;
    }
}

// The type question repeats even on an answer file: 3 and x cost one message each, then 1 is
// accepted. The angles must still land in slots 2 and 4, which shows that just the rejected
// answers were used up.
TEST(AnswerFile, EquidistantConicTypeIsAskedAgain) {
    ::testing::internal::CaptureStderr();
    auto p = run_answers("8 3 x 1 30000000 -96000000 20000000 0 0 2 n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Expected type of '1' or '2'.\nExpected type of '1' or '2'.\n");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->params[2], 30000000.0);
    EXPECT_EQ(p->params[4], -96000000.0);
}

// The geographic output's pixel, in degrees, comes from the chart's nominal
// pixel (KNP DX) or its grid's.
TEST(AnswerFile, GeographicPixelComesFromTheChart) {
    auto p = run_answers("0 n", 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->projcode, 0);
    // The unit is set without a question: the only answer after the projection number is the n for
    // the datum.
    EXPECT_EQ(p->units, 4);
    EXPECT_EQ(p->units_name, "degrees of arc");
    EXPECT_EQ(p->proj_name, "GEOGRAPHIC");
    // Gives the output pixel width for a chart with this KNP line. The dialogue's result is the
    // same for each call, so differences come from the chart alone.
    const auto pixel_of = [&p](const char* knp) {
        // Built as a geographic grid and then relabelled as Mercator in meters, so its pixel size
        // of 20 counts as 20 meters and the corner below is in meters too.
        Grid mercator = vt::geographic_grid(0.0, 0.0, 20.0, -20.0, 100, 100);
        mercator.system.projcode = MERCAT;
        mercator.system.units = METER;
        mercator.ulx = 1e6;
        mercator.uly = 5e6;
        vt::FakeSource chart(mercator, {"VER/3.0\r\n", knp});
        Grid out;
        bool forced = false;
        // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
        // lambda that returns a number.
        EXPECT_TRUE(output_grid(chart, *p, Context{}, &out, &forced)) << knp;
        return out.xsize;
    };
    // DX wins over the grid's own 20: 8.13 meters times the factor is about 7.324e-05 degrees,
    // while the grid would give about 1.802e-04, so the two sources cannot be confused.
    EXPECT_DOUBLE_EQ(pixel_of("KNP/SC=80000,GD=NAD83,PR=MERCATOR,PP=41.5,DX=8.13,DY=8.13\r\n"),
                     8.13 * 9.00900900900901e-06);
    // Without a DX, or with DX 0, the chart's pixel size stands in.
    for (const char* knp : {"KNP/SC=80000,PR=MERCATOR\r\n", "KNP/SC=80000,DX=0.0,DY=0.0\r\n"})
        EXPECT_DOUBLE_EQ(pixel_of(knp), 20.0 * 9.00900900900901e-06) << knp;
}

// Calls the dialogue directly, because run_answers would reset the answer stream and close the
// file before the checks could look at them.
TEST(AnswerFile, RecordsTheAnswerStreamForTheOutputNames) {
    ct::AnswerFile file("1 18 n out.kap");
    JobOptions opts;
    opts.in = file.get();
    auto p = get_output_proj_parm(&opts);
    // It must be the very same FILE, because the questions that follow depend on the read position
    // the dialogue left in it.
    EXPECT_EQ(console_answer_stream(), file.get());
    // The name questions read on from where the dialogue stopped.
    char name[16] = {};
    // The dialogue may take no more than the n, or the name would be damaged. The width 15 leaves
    // room for the terminating zero in the buffer.
    EXPECT_EQ(std::fscanf(opts.in, "%15s", name), 1);
    EXPECT_STREQ(name, "out.kap");
    // Has to come before file is destroyed at the end of the test, or the process-wide stream
    // would keep pointing at a closed FILE.
    console_set_answer_stream(nullptr);
}

// Answers the dialogue refuses with a message (the program then ends with
// status 1).
struct RefusalCase {
    const char* label;
    const char* answers;
    int angle_mode;
    // Searched for anywhere in the output, so the start of a message is enough. Parentheses and
    // question marks of the real text need the double backslash, or they would act as operators. A
    // closing $, as in utm_zone_61, also demands that nothing follows.
    const char* message;  // regular expression on standard error
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.label; }

class AnswerFileRefused : public ::testing::TestWithParam<RefusalCase> {};

// A refusal shows in three places that must agree: the null result, the status and the reason on
// standard error.
TEST_P(AnswerFileRefused, RefusedWithItsReason) {
    const RefusalCase& c = GetParam();
    // Starts as done, so the check below passes only if the dialogue itself reports the refusal.
    DialogueStatus status = DialogueStatus::done;
    ::testing::internal::CaptureStderr();
    const auto p = run_answers(c.answers, c.angle_mode, &status);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(status, DialogueStatus::refused);
    EXPECT_THAT(err, ::testing::ContainsRegex(c.message));
}

// Several rows sit just past a limit: zone 61 after 60, 1296002 after 1296000. Others pass one
// check to reach the next: path 240 is within 1 to 251 but not within the 1 to 233 of Landsat 5.
// The packed angle 45061000 has 61 minutes, and 91000000 is a well-formed angle but no latitude. A
// false northing of -2e9 meters is 2000000 km, twice the limit. The zone 9223372036854775808 does
// not fit a signed 64-bit number and must be refused, not wrapped or clipped.
const RefusalCase kRefusalCases[] = {
    {"projection_30", "30 0 0", 0, "That projection system isn't supported \\(yet\\)"},
    {"projection_40", "40", 0, "That projection system isn't supported \\(yet\\)"},
    {"projection_negative", "-1", 0, "That projection system isn't supported \\(yet\\)"},
    {"projection_unreadable", "mercator", 0, "Unusable answer to: Please enter the projection number"},
    {"no_answers", "", 0, "The answers ended while waiting for: Please enter the projection number"},
    {"answers_end_in_angles", "5 -75000000", 0, "The answers ended while waiting for: Latitude of True Scale\\?"},
    {"angle_out_of_range", "5 181", 2, "Error in answer format from query:\nCentral Meridian\\? \n"},
    {"angle_bad_minutes", "5 45061000", 0, "Error in answer format from query:\nCentral Meridian"},
    {"angle_unreadable", "5 west", 2, "Unusable answer to: Central Meridian\\?"},
    {"false_easting_unreadable", "5 0 0 east", 0, "Unusable answer to: False Easting in meters\\?"},
    {"units_out_of_range", "5 0 0 0 0 6 n", 0, "Unusable answer to: Select output units:"},
    {"units_unreadable", "5 0 0 0 0 m n", 0, "Unusable answer to: Select output units:"},
    {"spheroid_number_beyond_table", "1 18 141", 0, "No datum #141: datum numbers are 0 to 140"},
    {"datum_list_question_bad_code", "1 18 y 141", 0, "No usable datum number in the answers"},
    {"datum_list_question_unreadable", "1 18 y wgs", 0, "No usable datum number in the answers"},
    {"datum_list_question_no_answer", "1 18 y", 0, "No usable datum number in the answers"},
    {"datum_question_no_answer", "1 18", 0, "The answers ended while waiting for: Default spheriod"},
    {"special_out_of_range", "32 3", 0, "invalid entry for new projection. aborting"},
    {"special_list_request", "32 -999", 0, "invalid entry for new projection. aborting"},
    {"special_unreadable", "32 teale", 0, "invalid entry for new projection. aborting"},
    {"equidistant_conic_type_never_given", "8 3 4", 0,
     "Expected type of '1' or '2'.\nExpected type of '1' or '2'.\nThe answers ended while waiting for: Type 1"},
    // Numbers that read but are outside what their question takes.
    {"utm_zone_61", "1 61 n", 0, "Unusable answer to: Please enter the zone number \\(UTM zones are 1 to 60 north, -1 to -60 south, 0 the chart's own\\)\n$"},
    {"utm_zone_south_61", "1 -61 n", 0, "Unusable answer to: Please enter the zone number \\(UTM zones"},
    {"utm_zone_99", "1 99 n", 0, "Unusable answer to: Please enter the zone number \\(UTM zones"},
    {"utm_zone_2_to_the_63", "1 9223372036854775808 n", 0, "Unusable answer to: Please enter the zone number \\(UTM zones"},
    {"latitude_beyond_90", "5 0 91", 2, "Unusable answer to: Latitude of True Scale\\? \\(latitudes are -90 to 90 degrees\\)"},
    {"packed_latitude_beyond_90", "3 91000000", 0, "Unusable answer to: 1st Standard Parallel\\? \\(latitudes"},
    {"hotine_point_latitude_beyond_90", "20 1 0 0 0 1 -75 91", 2,
     "Unusable answer to: Latitude of first on center line\\? \\(latitudes"},
    {"scale_factor_zero", "9 -75000000 0 0", 0,
     "Unusable answer to: Scale Factor at Central Meridian\\? \\(it must be more than 0\\)"},
    {"hotine_scale_factor_negative", "20 -1", 0, "Unusable answer to: Scale Factor\\? \\(it must be more than 0\\)"},
    {"perspective_height_negative", "15 -1", 0, "Unusable answer to: Height\\? \\(it must be more than 0\\)"},
    {"false_easting_beyond_the_planet", "5 0 0 1e10", 0,
     "Unusable answer to: False Easting in meters\\? \\(a false easting or northing is at most 1000000 km either way\\)"},
    {"false_northing_beyond_the_planet", "22 B 5 30 0 -2e9", 0, "Unusable answer to: False Northing\\? \\(a false easting"},
    {"sinusoidal_zones_odd", "31 0 3", 0,
     "Unusable answer to: Number of longitudinal zones\\? \\(the number of zones is an even whole number, 2 to 1296000\\)"},
    {"sinusoidal_zones_too_many", "31 0 1296002", 0, "Unusable answer to: Number of longitudinal zones\\?"},
    {"sinusoidal_justify_7", "31 0 86400 7", 0, "Unusable answer to: Method to use\\? \\(the methods are 0, 1 and 2\\)"},
    {"orbit_period_zero", "22 A 98000000 -75000000 0 0 0", 0,
     "Unusable answer to: Period of satellite revolution in minutes\\? \\(it must be more than 0\\)"},
    {"orbit_end_flag_7", "22 A 98000000 -75000000 0 0 98.88 7", 0,
     "Unusable answer to: End of path flag for Landsat: 0 = start, 1 = end \\? \\(the flag is 0 \\(start\\) or 1 \\(end\\)\\)"},
    {"landsat_9_satellites", "22 B 9", 0, "Unusable answer to: Landsat satellite number\\? \\(Landsat satellites are 1 to 5"},
    {"landsat_path_0", "22 B 1 0", 0, "Unusable answer to: Landsat path number\\? \\(Landsat paths are 1 to 251\\)"},
    {"landsat_5_path_240", "22 B 5 240", 0,
     "Unusable answer to: Landsat path number\\? \\(Landsat 4 and 5 have paths 1 to 233\\)"},
    {"units_in_degrees_for_a_projection", "5 0 0 0 0 4 n", 0,
     "Unusable answer to: Select output units: \\(a projected output is in feet or meters: 1, 2 or 5\\)"},
};

INSTANTIATE_TEST_SUITE_P(Console, AnswerFileRefused, ::testing::ValuesIn(kRefusalCases),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
