// The dialogue on a terminal: the test types on a pseudo-terminal and reads
// what the dialogue shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "console/dialogue_helpers.h"
#include "datum/datum.h"
#include "gctp/gctp.h"

namespace {

using ct::count;
using ct::run_dialogue_on_pty;

// The result is cut at 127 characters; the menu rows built with it need 71, two columns of 35 and
// a newline.
std::string format(const char* fmt, const char* a, const char* b) {
    char buf[128];
    std::snprintf(buf, sizeof buf, fmt, a, b);
    return buf;
}

// Text between the first `from` and the next `to` in `screen`.
std::string between(const std::string& screen, const std::string& from, const std::string& to) {
    // The search for `to` starts behind `from`, so the two may share text. If either is missing
    // the result is empty, which a check on the contents then reports.
    const size_t b = screen.find(from);
    if (b == std::string::npos) return "";
    const size_t e = screen.find(to, b + from.size());
    if (e == std::string::npos) return "";
    return screen.substr(b + from.size(), e - b - from.size());
}

// Parameters keep their initial values, so a test sets just the slots it expects to be filled. The
// datum's name is passed as literal text, while the unit's name comes from the lookup.
ProjInfo expected(long code, long zone, long units, long datum, const char* name,
                  const char* datum_text) {
    ProjInfo p;
    p.projcode = code;
    p.zone = zone;
    p.units = units;
    p.datum = datum;
    p.proj_name = name;
    p.datum_name = datum_text;
    p.units_name = console_unit_name(units);
    return p;
}

std::string described(const ProjInfo& p) { return ct::describe(&p); }

// Compares the start and the end of the screen letter for letter and picks out single menu rows
// between them. The menu is set in two columns where row i pairs number i with i + 18: 0 with 18,
// 14 with 32, 16 with 34.
TEST(Terminal, ShowsMenuPromptsAndListsInOrder) {
    const auto run = run_dialogue_on_pty("5\n-75.0\n0.0\n0\n0\n2\nn\n", 2);
    ASSERT_EQ(run.status, 0) << run.err;
    std::string screen;
    const char* left[] = {" 0    GEOGRAPHIC ", " 1    UTM ", " 2    STATE PLANE "};
    const char* right[] = {"18    MILLER ", "19    VAN DER GRINTEN ", "20    OBLIQUE MERCATOR "};
    for (int i = 0; i < 3; ++i) screen += format("%-35s%-35s\n", left[i], right[i]);
    EXPECT_EQ(run.screen.substr(0, screen.size()), screen);
    EXPECT_NE(run.screen.find(format("%-35s%-35s\n", "14    ORHTOGRAPHIC ", "32    NEW STATE IMPLEMENTED ")),
              std::string::npos);
    EXPECT_NE(run.screen.find(format("%-35s%-35s\n", "16    SINUSIODAL ",
                                     "34    LAMBERT AZIMUTHAL ELLIPSOID ")),
              std::string::npos);
    // Row 17 has no partner on the right, so its second column is empty, and a blank line closes
    // the menu.
    EXPECT_NE(run.screen.find(format("%-35s%s\n\n", "17    EQUIRECTANGULAR ", "")), std::string::npos);

    // The prompts run together on one line because echo is off: the newline the user types never
    // shows on the screen.
    const std::string dialogue =
        "Please enter the projection number "
        "Enter all angles in +/-DDD.DDD format unless otherwise requested.\n"
        "Central Meridian? Latitude of True Scale? "
        "False Easting in meters? False Northing in meters? "
        "Select output units:\n0 = radians\n1 = U.S. feet\n2 = meters\n3 = seconds of arc\n"
        "4 = degrees of arc\n5 = international feet\n"
        "Default spheriod is WGS84.  Do you wish a change [y/n]\n";
    // Guards the subtraction below, which would wrap around if the screen were shorter than the
    // expected text.
    ASSERT_GE(run.screen.size(), dialogue.size());
    EXPECT_EQ(run.screen.substr(run.screen.size() - dialogue.size()), dialogue);

    ProjInfo want = expected(MERCAT, 62, 2, 12, "MERCATOR", "WGS_84");
    want.params[4] = -75000000.0;
    EXPECT_EQ(run.result, ct::describe(&want));
}

TEST(Terminal, BadAnswersRepeatTheQuestion) {
    const auto run = run_dialogue_on_pty(
        "abc\n5\n"        // projection number: unreadable, then Mercator
        "abc\n-75.5\n"    // central meridian: no number, then a valid angle
        "181\n\n0.0\n"    // latitude: out of range, an empty line, then valid
        "x\n0\n0\n"       // false easting: unreadable, then 0; false northing 0
        "m\n9\n2\n"       // units: unreadable, out of range, meters
        "n\n",
        2);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(count(run.screen, "Please enter the projection number "), 2);
    EXPECT_EQ(count(run.screen, "Central Meridian? "), 2);
    EXPECT_EQ(count(run.screen, "Latitude of True Scale? "), 2);
    // Belongs to the 181. The abc at the central meridian holds no number and just brings the
    // prompt back, without this message.
    EXPECT_EQ(count(run.screen, "Format looks wrong.  Enter in +/-DDD.DDD format\n"), 1);
    EXPECT_EQ(count(run.screen, "False Easting in meters? "), 2);
    EXPECT_EQ(count(run.screen, "False Northing in meters? "), 1);
    EXPECT_EQ(count(run.screen, "Select output units:\n"), 3);
    // The first message is for m, which is no number, and the second for 9, which is a number but
    // no unit.
    EXPECT_EQ(run.err, "error setting units, try again\ninvalid selection, try again\n");

    ProjInfo want = expected(MERCAT, 62, 2, 12, "MERCATOR", "WGS_84");
    want.params[4] = -75030000.0;  // converted once
    EXPECT_EQ(run.result, ct::describe(&want));
}

// Empty lines are read past in silence, so the prompt appears once however often Enter is pressed.
// In decimal degrees -120.5 is 120 degrees 30 minutes west, packed as -120030000.
TEST(Terminal, EmptyLineBeforeAnAngleIsSkippedWithoutPrompt) {
    const auto run = run_dialogue_on_pty("7\n\n\n-120.5\n45\n0\n0\n2\nn\n", 2);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(count(run.screen, "Central Meridian? "), 1);
    EXPECT_EQ(count(run.screen, "Origin of Latitude? "), 1);
    ProjInfo want = expected(POLYC, 62, 2, 12, "POLYCONIC", "WGS_84");
    want.params[4] = -120030000.0;
    want.params[5] = 45000000.0;
    EXPECT_EQ(run.result, ct::describe(&want));
}

// The 3 brings back the type question and nothing before it. The standard parallel is asked once,
// as type 1 has a single one.
TEST(Terminal, TypeQuestionsAreAskedAgainAlone) {
    const auto run = run_dialogue_on_pty("8\n3\n1\n30\n-96\n20\n0\n0\n2\nn\n", 2);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(count(run.screen, "Type 1 (1 std parallel) or type 2 (2 std parallels)? "), 2);
    EXPECT_EQ(count(run.screen, "Standard Parallel? "), 1);
    EXPECT_EQ(run.err, "Expected type of '1' or '2'.\n");
}

TEST(Terminal, UtmAsksTheZoneAgainAfterAnUnreadableAnswer) {
    const auto run = run_dialogue_on_pty("1\nx\n18\nn\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(count(run.screen, "\n Please enter the zone number \n"), 2);
    // UTM takes no angles, so the hint about their format must not appear.
    EXPECT_EQ(count(run.screen, "Enter all angles"), 0);
    EXPECT_EQ(run.result, described(expected(UTM, 18, 2, 12, "UTM", "WGS_84")));
}

// Out of range is said and asked again on a terminal, as an answer file
// refuses it.
TEST(Terminal, OutOfRangeAnswersAreAskedAgain) {
    // Both 61 and -61 lie one past the limits, which makes two messages and three prompts.
    const auto run = run_dialogue_on_pty("1\n61\n-61\n33\nn\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(count(run.screen, "\n Please enter the zone number \n"), 3);
    EXPECT_EQ(count(run.screen, "Out of range: UTM zones are 1 to 60 north, -1 to -60 south, 0 the "
                                "chart's own; try again\n"),
              2);
    EXPECT_EQ(run.result, described(expected(UTM, 33, 2, 12, "UTM", "WGS_84")));

    // 95 is a valid angle but no latitude, so it gets the range message and not the one about the
    // format that 181 gets. Unit 4, degrees, exists in the list but is refused for a projected
    // output with the same message as an unknown number.
    const auto lat = run_dialogue_on_pty("5\n-75\n95\n45\n0\n0\n4\n2\nn\n", 2);
    ASSERT_EQ(lat.status, 0) << lat.err;
    EXPECT_EQ(count(lat.screen, "Latitude of True Scale? "), 2);
    EXPECT_EQ(count(lat.screen, "Out of range: latitudes are -90 to 90 degrees; try again\n"), 1);
    EXPECT_EQ(count(lat.screen, "Select output units:\n"), 2);
    EXPECT_EQ(lat.err, "invalid selection, try again\n");
    ProjInfo want = expected(MERCAT, 62, 2, 12, "MERCATOR", "WGS_84");
    want.params[4] = -75000000.0;
    want.params[5] = 45000000.0;
    EXPECT_EQ(lat.result, ct::describe(&want));
}

// The n at the paging question returns to the datum question, which is why that is counted twice;
// the 8 then answers it.
TEST(Terminal, DatumListStopsAtTheFirstPagingQuestion) {
    const auto run = run_dialogue_on_pty("1\n18\ny\n-999\nn\n8\n");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string question = "Enter the datum number, or -999 for a list\n";
    EXPECT_EQ(count(run.screen, question), 2);
    EXPECT_EQ(count(run.screen, "More? (y/n or number) "), 1);
    const std::string listed = between(run.screen, question, "More? (y/n or number) ");
    EXPECT_EQ(count(listed, "\n"), 21);  // 42 datums, two to a line
    char last[64];
    // Datums are numbered from 0, so the 42nd and last one on the first page is 41. Names are cut
    // or padded to 22 characters.
    std::snprintf(last, sizeof last, "%22.22s %6d  \n", datum_name(41), 41);
    EXPECT_EQ(listed.substr(listed.size() - std::string(last).size()), last);
    EXPECT_EQ(run.err, "you selected datum # 8 = GRS_1980\n");
    EXPECT_EQ(run.result, described(expected(UTM, 18, 2, 8, "UTM", "GRS_1980")));
}

TEST(Terminal, DatumListPagesToTheEndOrTakesATypedNumber) {
    // Yes at every paging question: the whole list, then the question again.
    auto run = run_dialogue_on_pty("1\n18\ny\n-999\ny\ny\ny\ny\n140\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(count(run.screen, "More? (y/n or number) "), 4);
    char last[64];
    // With an odd number of datums the last one stands alone in its row, so the paging question
    // follows on the same line.
    std::snprintf(last, sizeof last, "%22.22s %6d  More? (y/n or number) \n", datum_name(140), 140);
    EXPECT_NE(run.screen.find(last), std::string::npos);
    EXPECT_EQ(count(run.screen, "Enter the datum number, or -999 for a list\n"), 2);
    EXPECT_NE(run.result.find("datum 140\n"), std::string::npos);

    // A number at the paging question is the answer; a bad code is asked again.
    run = run_dialogue_on_pty("1\n18\nY\n141\n-999\n7\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(count(run.screen, "Invalid datum! I find no datum #141\n"), 1);
    EXPECT_NE(run.result.find("datum 7\n"), std::string::npos);
}

// 999 is a number but no datum, so the whole question comes again, and only the accepted 8 is
// reported on standard error.
TEST(Terminal, SpheroidNumberOutsideTheTableIsAskedAgain) {
    const auto run = run_dialogue_on_pty("1\n18\n999\n8\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(count(run.screen, "Default spheriod is WGS84.  Do you wish a change [y/n]\n"), 2);
    EXPECT_EQ(run.err, "You selected datum #8 = GRS_1980\n");
}

// After n the zone question returns and 101 is accepted, so looking at the list does not change
// the chosen datum.
TEST(Terminal, ZoneListStopsAfter42Rows) {
    const auto run = run_dialogue_on_pty("2\n1\n-999\nn\n101\n2\n");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string question = "Enter the FIPS zone number, or -999 for a list\n";
    EXPECT_EQ(count(run.screen, question), 2);
    const std::string listed = between(run.screen, question, "More? (y/n or number) ");
    EXPECT_EQ(count(listed, "\n"), 21);
    int rows = 0;
    const StplnRecord* table = stpln_table(83, &rows);
    // More rows than one page are needed, or the loop below would have nothing to find absent.
    ASSERT_GT(rows, 43);
    char row[96];
    for (int i = 0; i < rows; ++i) {
        std::snprintf(row, sizeof row, "%18.18s %10.10s %6ld  ", table[i].state, table[i].zone_name,
                      table[i].zone);
        // Each of the first 42 rows must appear exactly once and the later ones not at all, which
        // catches a page that ends one row early or late.
        EXPECT_EQ(count(listed, row), i < 42 ? 1 : 0) << "row " << i;
    }
    EXPECT_EQ(count(run.screen, "More? (y/n or number) "), 1);
    EXPECT_EQ(run.result, described(expected(
                              SPCS, 101, 2, 99, "STATE PLANE", "North_America_'83")));
}

TEST(Terminal, ZoneFromThePagingQuestionOrAfterAnInvalidOne) {
    // The 5010 is typed at the paging question and taken as the zone, so the next answer, 1, is
    // already the unit.
    auto run = run_dialogue_on_pty("2\n0\n-999\n5010\n1\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.result, described(expected(
                              SPCS, 5010, 1, 100, "STATE PLANE", "North_America_1927_mean")));

    // The unreadable nad counts as the default in brackets, NAD83, without a second question. The
    // wrong zone 9999 is asked again, and 3900 is accepted, a zone that NAD27 does not have.
    run = run_dialogue_on_pty("2\nnad\n9999\n3900\n2\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(count(run.screen, "Which datum? 0 for NAD27, 1 for NAD83? [1] "), 1);
    EXPECT_EQ(count(run.screen, "Invalid zone! I find no zone #9999\n"), 1);
    EXPECT_NE(run.result.find("zone 3900\n"), std::string::npos);
}

// The question comes four times: first, after the list, after the unknown 7 and after the
// unreadable abc. Then 1 is accepted.
TEST(Terminal, SpecialZoneFromTheList) {
    const auto run = run_dialogue_on_pty("32\n-999\n7\nabc\n1\n");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string question = "New proj number, -999 for list: \n";
    EXPECT_EQ(run.screen.find("Select from list:\n" + question), run.screen.find("Select from list:"));
    EXPECT_EQ(count(run.screen, question), 4);
    EXPECT_NE(run.screen.find("000 TEALE_ALBERS"), std::string::npos);
    EXPECT_EQ(count(run.screen, "Invalid value! I don't know #7\n"), 1);
    // A special brings its own datum, so the dialogue ends without asking for one.
    EXPECT_EQ(count(run.screen, "Default spheriod"), 0);
    ProjInfo want = expected(SPECIALS, 1, 2, 99, "Michigan_GEOREF", "North_America_'83");
    // The index is stored in slot 0 as well as in the zone.
    want.params[0] = 1.0;
    EXPECT_EQ(run.result, ct::describe(&want));
}

// The byte 4 is Ctrl-D. The terminal turns it into the end of input only at the start of a line,
// so it comes first or right after a newline.
TEST(Terminal, EndOfInputEndsTheDialogue) {
    struct {
        const char* typed;
        const char* message;
    } cases[] = {
        {"\x04", "The answers ended while waiting for: Please enter the projection number\n"},
        {"5\n\x04", "The answers ended while waiting for: Central Meridian?\n"},
        {"1\nx\n\x04", "The answers ended while waiting for: Please enter the zone number\n"},
        {"1\n18\ny\n-999\n\x04", "The answers ended while waiting for: More? (y/n or number)\n"},
        {"24\n\x04", "The answers ended while waiting for: Select output units:\n"},
    };
    for (const auto& c : cases) {
        const auto run = run_dialogue_on_pty(c.typed);
        EXPECT_EQ(run.result, "refused\n") << c.typed;
        // The exact match also shows that the unreadable x in the third case leaves nothing on
        // standard error.
        EXPECT_EQ(run.err, c.message) << c.typed;
    }
}

// An unsupported number is refused even on a terminal, unlike an unreadable one, which is asked
// again. The hint about angles is on the screen although no angle was asked for, in the wording of
// mode 0.
TEST(Terminal, UnsupportedProjectionEndsTheDialogue) {
    const auto run = run_dialogue_on_pty("30\n");
    EXPECT_EQ(run.result, "refused\n");
    EXPECT_EQ(run.err, "That projection system isn't supported (yet)\n");
    EXPECT_NE(run.screen.find("Enter all angles in +/-DDDMMMSSS.SSS format"), std::string::npos);
}

}  // namespace
