// The parameter panel: boxes built per projection and kept, the radio sets,
// zones and specials, angle checking, and the choice lists behind them.
#include <algorithm>

#include "gui/gui_fixture.h"
#include "output/sinks.h"
#include "support/test_support.h"

using namespace gt;

// Works the panel through its widgets, then reads the result from proj(). Choosing a projection
// selects its code and shows its rows, while proj_parameters_set() turns the typed texts and
// chosen list entries into params, zone and datum, so it has to be called after the widgets change
// and before those are checked. The number given to multibox(), radio_set() and
// proj_parameters_set() is the projection code, 5 for Mercator. Angles reach params packed as
// degrees * 1000000 + minutes * 1000 + seconds, even when typed as decimal degrees. Refused texts
// are tested through a whole run, and the lists and lookups by direct calls.
TEST_F(Window, TypedTextsSurviveSwitchingProjections) {
    ASSERT_TRUE(choose(w().proj_combo, "Albers Conical Equal Area"));
    QmbBox* albers = multibox(3);
    ASSERT_NE(albers, nullptr);
    EXPECT_TRUE(shown(panel_angle_box()->frame));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(albers->labels[0])), "1st Standard Parallel");
    // Packed angles: 29030000 is 29 degrees 30 minutes, from 29 * 1000000 + 30 * 1000.
    fill(albers, {"29030000", "45030000", "-96000000", "23000000", "0", "0"});

    ASSERT_TRUE(choose(w().proj_combo, "Mercator"));
    EXPECT_FALSE(shown(albers->topbox));
    EXPECT_TRUE(shown(multibox(5)->topbox));
    EXPECT_TRUE(shown(panel_angle_box()->frame));

    ASSERT_TRUE(choose(w().proj_combo, "Albers Conical Equal Area"));
    // The same pointer as before: switching away hides the box instead of destroying it, which is
    // why the typed texts are still there.
    EXPECT_EQ(multibox(3), albers);
    EXPECT_TRUE(shown(albers->topbox));
    EXPECT_FALSE(shown(multibox(5)->topbox));
    EXPECT_TRUE(shown(panel_angle_box()->frame));
    EXPECT_STREQ(qmb_multibox_get_entry_n(albers, 2), "-96000000");
    // Albers has six rows, 0 to 5, so 6 is the first index past the end. Out of range on either
    // side gives null.
    EXPECT_EQ(qmb_multibox_get_entry_n(albers, 6), nullptr);
    EXPECT_EQ(qmb_multibox_get_entry_n(albers, -1), nullptr);

    // Lambert uses the same rows in a box of its own.
    ASSERT_TRUE(choose(w().proj_combo, "Lambert Conformal Conic"));
    ASSERT_NE(multibox(4), nullptr);
    EXPECT_NE(multibox(4), albers);
    // Row 2 holds -96000000 in the Albers box; an empty text here shows that nothing is shared
    // between the two.
    EXPECT_STREQ(qmb_multibox_get_entry_n(multibox(4), 2), "");

    // Geographic hides the whole panel.
    ASSERT_TRUE(choose(w().proj_combo, "Geographic"));
    EXPECT_FALSE(shown(w().panel->panel_box));
    // Geographic coordinates are angles, so the choice moves the units to an angular one as well.
    EXPECT_EQ(text_of(w().units_combo), "Degrees of arc");
}

TEST_F(Window, ChoosingAProjectionSelectsIt) {
    ASSERT_TRUE(choose(w().proj_combo, "Mercator"));
    // No proj_parameters_set() call here: the choice alone sets the code and the name.
    EXPECT_EQ(proj().projcode, 5);
    EXPECT_EQ(proj().proj_name, "Mercator");
    EXPECT_TRUE(shown(w().panel->panel_box));
}

TEST_F(Window, RadioSetsReadTheActiveMember) {
    // Equidistant Conic, type 2: six rows and params[8] = 1.
    ASSERT_TRUE(choose(w().proj_combo, "Equidistant Conic"));
    QmbRadioSet* eqc = radio_set(8);
    ASSERT_NE(eqc, nullptr);
    EXPECT_EQ(eqc->current, 0);
    EXPECT_TRUE(shown(eqc->boxes[0]->topbox));
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(eqc->buttons[1])), "type 2 (2 std parallels) ");
    // The click changes the current member and swaps the visible box; both boxes belong to the set
    // and keep their own rows.
    click(eqc->buttons[1]);
    EXPECT_EQ(eqc->current, 1);
    EXPECT_FALSE(shown(eqc->boxes[0]->topbox));
    EXPECT_TRUE(shown(eqc->boxes[1]->topbox));
    // Six different values, so a swapped pair of rows would show. Rows 0 to 5 land in params[2] to
    // params[7] in order.
    fill(eqc->boxes[1], {"30000000", "60000000", "10000000", "45000000", "100", "200"});
    EXPECT_EQ(proj_parameters_set(8), 0);
    EXPECT_EQ(proj().params[2], 30000000.0);
    EXPECT_EQ(proj().params[3], 60000000.0);
    EXPECT_EQ(proj().params[4], 10000000.0);
    EXPECT_EQ(proj().params[5], 45000000.0);
    EXPECT_EQ(proj().params[6], 100.0);
    EXPECT_EQ(proj().params[7], 200.0);
    EXPECT_EQ(proj().params[8], 1.0);
    // Hiding and showing the set keeps the second member.
    ASSERT_TRUE(choose(w().proj_combo, "Mercator"));
    ASSERT_TRUE(choose(w().proj_combo, "Equidistant Conic"));
    EXPECT_TRUE(shown(eqc->boxes[1]->topbox));
    EXPECT_FALSE(shown(eqc->boxes[0]->topbox));

    // Space Oblique Mercator, type 1: the Landsat constants.
    ASSERT_TRUE(choose(w().proj_combo, "Space Oblique Mercator (SOM)"));
    QmbRadioSet* som = radio_set(22);
    ASSERT_NE(som, nullptr);
    fill(som->boxes[0], {"99005031.2", "128030000", "98.88", "0", "0", "0"});
    EXPECT_EQ(proj_parameters_set(22), 0);
    // None of the rows holds this number; the panel supplies it for the first member.
    EXPECT_EQ(proj().params[9], 0.5201613);
    // This slot tells the two members apart: 0 for the first, 1 after the second button is
    // clicked.
    EXPECT_EQ(proj().params[12], 0.0);
    // The third row goes to params[8], so the order of the rows is not the order of the slots for
    // this projection.
    EXPECT_EQ(proj().params[8], 98.88);
    click(som->buttons[1]);
    fill(som->boxes[1], {"5", "33", "0", "0"});
    EXPECT_EQ(proj_parameters_set(22), 0);
    EXPECT_EQ(proj().params[12], 1.0);
    EXPECT_EQ(proj().params[2], 5.0);
}

TEST_F(Window, UtmZoneFromTheListText) {
    ASSERT_TRUE(choose(w().proj_combo, "Universal Transverse Mercator (UTM)"));
    QmbBox* zones = multibox(1);
    ASSERT_NE(zones, nullptr);
    // The box has only a zone list and no angles to type, so the angle format is hidden.
    EXPECT_FALSE(shown(panel_angle_box()->frame));
    ASSERT_TRUE(choose(zones->inputs[0], "-33 (S, lon 12 - 18)"));
    EXPECT_EQ(proj_parameters_set(1), 0);
    // The sign carries the hemisphere, negative for south. The number follows from the longitude:
    // (12 + 180) / 6 + 1 = 33.
    EXPECT_EQ(proj().zone, -33);
    EXPECT_EQ(proj().projcode, 1);
}

TEST_F(Window, StatePlaneZonesAndDatum) {
    ASSERT_TRUE(choose(w().proj_combo, "State Plane Coordinates"));
    QmbRadioSet* sp = radio_set(2);
    ASSERT_NE(sp, nullptr);
    // The chosen State Plane set decides the datum, so the user cannot change it while this
    // projection is selected.
    EXPECT_FALSE(gtk_widget_is_sensitive(w().datum_combo));
    EXPECT_EQ(text_of(w().datum_combo), "North_America_'83");
    QmbBox* nad83 = sp->boxes[0];
    EXPECT_EQ(text_of(nad83->inputs[0]), "ALABAMA EAST");
    // The three MONTANA --- rows all give the first one's code.
    GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(nad83->inputs[0]));
    // Chosen by row number because the three texts are identical, and a choice by text could not
    // tell the rows apart.
    for (int row : {66, 67, 68}) {
        gtk_combo_box_set_active(GTK_COMBO_BOX(nad83->inputs[0]), row);
        drain();
        EXPECT_EQ(text_of(nad83->inputs[0]), "MONTANA ---");
        proj_parameters_set(2);
        EXPECT_EQ(proj().zone, 2500) << row;
        // 99 goes with the 1983 set and 100 with the 1927 set, checked below.
        EXPECT_EQ(proj().datum, 99);
    }
    (void)model;
    // Changing the set also changes the datum combo, although the combo itself is disabled.
    click(sp->buttons[1]);
    EXPECT_EQ(text_of(w().datum_combo), "North_America_1927_mean");
    ASSERT_TRUE(choose(sp->boxes[1]->inputs[0], "GUAM ISLAND "));
    proj_parameters_set(2);
    EXPECT_EQ(proj().zone, 5400);
    EXPECT_EQ(proj().datum, 100);
    // The list text ends in a space, and the match is exact, so the name without it is not found.
    EXPECT_FALSE(combo_set_text(sp->boxes[1]->inputs[0], "GUAM ISLAND")) << "only the list's texts";

    ASSERT_TRUE(choose(w().proj_combo, "Mercator"));
    EXPECT_TRUE(gtk_widget_is_sensitive(w().datum_combo));
    // Leaving State Plane frees the combo but does not bring back an earlier datum; the one set by
    // the last member stays.
    EXPECT_EQ(text_of(w().datum_combo), "North_America_1927_mean");
}

TEST_F(Window, SpecialsCopyTheirRows) {
    ASSERT_TRUE(choose(w().proj_combo, "Specials (new state defined)"));
    QmbBox* specials = multibox(32);
    ASSERT_NE(specials, nullptr);
    EXPECT_EQ(text_of(specials->inputs[0]), "TEALE_ALBERS");
    ASSERT_TRUE(choose(specials->inputs[0], "Oregon_Lambert"));
    // Copies the chosen row into proj(): its name replaces the projection's, and its datum and
    // parameters are taken over. The code stays 32, and zone gets the row's index, 2 for the third
    // entry.
    EXPECT_EQ(proj_parameters_set(32), 0);
    EXPECT_EQ(proj().projcode, 32);
    EXPECT_EQ(proj().zone, 2);
    EXPECT_EQ(proj().proj_name, "Oregon_Lambert");
    EXPECT_EQ(proj().datum, 99);
    // The combo follows the row's datum, so the window and proj() agree.
    EXPECT_EQ(text_of(w().datum_combo), "North_America_'83");
    EXPECT_EQ(proj().params[3], 45030000.0);
    EXPECT_EQ(proj().params[6], 400000.0);
    EXPECT_EQ(proj().params[0], 2.0);  // the index the engine reads
}

// Mended: text in a numeric field became 0, a latitude of 95 was taken, and
// the angle box never said which field was wrong. The panel's refusals stop
// the run; nothing is written.
TEST_F(Window, UnusableParametersAreRefusedByName) {
    vt::TempDir dir;
    gtk_entry_set_text(GTK_ENTRY(w().input_entry), sample_chart().c_str());
    gtk_entry_set_text(GTK_ENTRY(w().output_entry), dir.file("out.kap").c_str());
    // The code picks the box to fill and angle_format the button to click: 0 is packed DDDMMMSSS,
    // 1 is DDDMMSS, 2 is decimal degrees. The why text is the complete list of complaints, one
    // line for each bad row.
    struct Case {
        const char* projection;
        int code;
        int angle_format;
        std::vector<std::string> texts;
        std::string why;
    };
    // Rows are checked in order and all the bad ones reported, as the case with 200 and -181
    // shows. The format check comes before the latitude check: -181 fails as an angle, while 95 is
    // a good angle but no latitude. 45075000 fails because it has 75 minutes. In format 1, 953000
    // is 95 degrees 30 minutes. -90000000.5 is half a second past the pole, so the limit is tested
    // on the full value, not on whole degrees.
    const Case cases[] = {
        {"Mercator", 5, 2, {"abc", "0", "0", "0"}, "Central Meridian: \"abc\" is not a number"},
        {"Mercator", 5, 2, {"10", "0", "12abc", ""}, "False Easting [m]: \"12abc\" is not a number"},
        {"Mercator", 5, 2, {"200", "-181", "0", "0"},
         "Central Meridian: 200 is not an angle in the +/-DDD.DDD format\n"
         "Latitude of True Scale: -181 is not an angle in the +/-DDD.DDD format"},
        {"Mercator", 5, 0, {"45075000", "0", "0", "0"},
         "Central Meridian: 45075000 is not an angle in the +/-DDDMMMSSS.SSS format"},
        {"Mercator", 5, 1, {"0", "953000", "0", "0"},
         "Latitude of True Scale: 953000 is beyond 90 degrees north or south"},
        {"Lambert Conformal Conic", 4, 2, {"95", "45", "-96", "23", "0", "0"},
         "1st Standard Parallel: 95 is beyond 90 degrees north or south"},
        {"Lambert Conformal Conic", 4, 0, {"33000000", "-90000000.5", "-96000000", "23000000", "0", "0"},
         "2nd Standard Parallel: -90000000.5 is beyond 90 degrees north or south"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_TRUE(choose(w().proj_combo, c.projection));
        // The format is set before the texts are judged: 45075000 would be out of range as decimal
        // degrees too, but for another reason.
        click(panel_angle_box()->buttons[c.angle_format]);
        fill(multibox(c.code), c.texts);
        EXPECT_EQ(run(), 1);
        const auto shown_boxes = boxes();
        ASSERT_EQ(shown_boxes.size(), 1u);
        // Compared whole, so an extra complaint about a good row would also fail.
        EXPECT_EQ(shown_boxes[0].text, "Recheck these parameters; nothing was converted:\n" + c.why);
        EXPECT_FALSE(vt::file_exists(dir.file("out.kap")));
        // A refused run must leave the window ready for another try.
        EXPECT_TRUE(gtk_widget_is_sensitive(w().run_button));
        close_boxes();
    }
    // Other tests type packed angles without picking a format, so the packed one is put back.
    click(panel_angle_box()->buttons[0]);
}

// Numbers as people type them; an empty field is 0.
TEST_F(Window, ParameterTextsReadAsNumbers) {
    ASSERT_TRUE(choose(w().proj_combo, "Mercator"));
    click(panel_angle_box()->buttons[2]);
    // Covers spaces around a number, a leading plus, an empty field and an exponent.
    fill(multibox(5), {" -12.5 ", "+45", "", "1e3"});
    EXPECT_EQ(proj_parameters_set(5), 0);
    EXPECT_TRUE(boxes().empty());
    // 12.5 degrees is 12 degrees 30 minutes, packed as 12 * 1000000 + 30 * 1000, and the sign is
    // put on the whole.
    EXPECT_EQ(proj().params[4], -12030000.0);
    EXPECT_EQ(proj().params[5], 45000000.0);
    EXPECT_EQ(proj().params[6], 0.0);
    // Eastings and northings are lengths, so 1e3 is stored as 1000 without packing.
    EXPECT_EQ(proj().params[7], 1000.0);
    click(panel_angle_box()->buttons[1]);
    EXPECT_EQ(panel_angle_box()->mode, 1);
    click(panel_angle_box()->buttons[0]);
    EXPECT_EQ(panel_angle_box()->mode, 0);
}

TEST_F(Window, UtmZoneListFollowsTheChartUntilTheUserChoosesOne) {
    const std::string nz = vt::shared_dir() + "/charts/NZ61401.KAP";
    // Fills the entry and sends its "activate" signal, as Return would.
    auto load = [&](const std::string& chart) {
        gtk_entry_set_text(GTK_ENTRY(w().input_entry), chart.c_str());
        activate(w().input_entry);
    };
    ASSERT_TRUE(choose(w().proj_combo, "Universal Transverse Mercator (UTM)"));
    GtkWidget* zones = multibox(1)->inputs[0];
    load(nz);
    // (168 + 180) / 6 + 1 = 59, negative because the chart lies south of the equator.
    EXPECT_EQ(text_of(zones), "-59 (S, lon 168 - 174)");
    EXPECT_EQ(proj_parameters_set(1), 0);
    EXPECT_EQ(proj().zone, -59);
    load(sample_chart());
    EXPECT_EQ(text_of(zones), "32 (N, lon 6 - 12)");
    // The user's choice stays while the chart does.
    ASSERT_TRUE(choose(zones, "33 (N, lon 12 - 18)"));
    // The same chart again, so the zone 33 chosen by hand must not go back to 32.
    load(sample_chart());
    EXPECT_EQ(text_of(zones), "33 (N, lon 12 - 18)");
    // A chart loaded under another projection: its zone is there once UTM is.
    ASSERT_TRUE(choose(w().proj_combo, "Geographic"));
    // A different chart ends the hold of the user's choice, even though the zone list is hidden
    // while it loads.
    load(nz);
    ASSERT_TRUE(choose(w().proj_combo, "Universal Transverse Mercator (UTM)"));
    EXPECT_EQ(text_of(zones), "-59 (S, lon 168 - 174)");
}

TEST(InfoPanel, UtmZoneOfAChartsCentre) {
    // The arguments are north, south, west and east. The centre longitude is 10.25, and (10.25 +
    // 180) / 6 is 31.7, which falls in zone 32.
    EXPECT_EQ(utm_zone_at(54.5, 54.0, 10.0, 10.5), 32);
    EXPECT_EQ(utm_zone_at(-40.0, -41.0, 172.0, 173.0), -59);
    EXPECT_EQ(utm_zone_at(1.0, -3.0, -180.0, -179.0), -1);     // centre south of the equator
    EXPECT_EQ(utm_zone_at(-16.0, -17.0, 179.0, -179.0), -1);   // across the antimeridian
    // East is less than west, so it counts as 180.5. The centre is 179.25, still short of the
    // antimeridian, which gives zone 60; in the case above the centre is 180 itself and wraps to
    // zone 1.
    EXPECT_EQ(utm_zone_at(-16.0, -17.0, 178.0, -179.5), -60);
    EXPECT_EQ(utm_zone_at(10.0, 9.0, 179.5, 180.0), 60);
}

TEST(ChoiceLists, TablesAndLookups) {
    const auto projs = getProjList();
    ASSERT_EQ(projs.size(), 35u);
    EXPECT_EQ(projs[16], "Sinusiodal");
    // Places matter here: 32 is also the code the Specials test passes to multibox() and
    // proj_parameters_set().
    EXPECT_EQ(projs[32], "Specials (new state defined)");
    EXPECT_EQ(projs[33], "Web Mercator");
    EXPECT_EQ(projs[34], "Lambert Azimuthal Equal Area (ellipsoid)");
    // Mended: WGS_84, WGS_72, Puerto_Rico and Wake-Eniwetok stood twice, and
    // the three favourites a third time. Each datum once, a separator under
    // the favourites, the names as the datum table spells them.
    const auto datums = getDatumList();
    // The one extra entry is the separator, so 137 real datums.
    EXPECT_EQ(datums.size(), 1u + 137u);
    EXPECT_EQ(datums[0], "WGS_84");
    EXPECT_EQ(datums[1], "North_America_'83");
    EXPECT_EQ(datums[2], "North_America_1927_mean");
    EXPECT_EQ(datums[3], "");
    for (const char* once : {"WGS_84", "WGS_72", "Puerto_Rico", "North_America_'83"})
        EXPECT_EQ(std::count(datums.begin(), datums.end(), once), 1) << once;
    // Either spelling is accepted, but the two counts together must be one.
    EXPECT_EQ(std::count(datums.begin(), datums.end(), "Wake-Eniwetok_60") +
                  std::count(datums.begin(), datums.end(), "Wake-Eniwetok_'60"),
              1);
    // Starts past the three favourites and the separator. A listed name without a code would give
    // -1.
    for (size_t i = 4; i < datums.size(); ++i) EXPECT_GE(getCodeForDatum(datums[i]), 0) << datums[i];
    EXPECT_EQ(getCodeForDatum("WGS_84"), 12);
    EXPECT_EQ(getCodeForDatum("No such datum"), -1);
    EXPECT_EQ(getUnitsList(), (std::vector<std::string>{"U.S. Feet", "Meters", "International Feet",
                                                        "Degrees of arc", "Seconds of arc",
                                                        "Radians"}));
    EXPECT_EQ(getCodeForUnits("Seconds of arc"), 3);
    EXPECT_EQ(getCodeForUnits("furlongs"), -1);
    EXPECT_STREQ(getFormatForName("TIFF").name, "tiff");
    // An unknown format name falls back to kap, unlike the datum and unit lookups, which return
    // -1.
    EXPECT_STREQ(getFormatForName("GIF").name, "kap");
    const auto utm = get_utm_glist();
    // Sixty northern zones come first, then sixty southern ones, so index 59 is north 60 and index
    // 119 is south 60.
    ASSERT_EQ(utm.size(), 120u);
    EXPECT_EQ(utm[0], "01 (N, lon -180 - -174)");
    EXPECT_EQ(utm[59], "60 (N, lon 174 - 180)");
    EXPECT_EQ(utm[119], "-60 (S, lon 174 - 180)");
    const auto sp83 = getSP83List(), sp27 = getSP27List();
    ASSERT_EQ(sp83.size(), 134u);
    ASSERT_EQ(sp27.size(), 134u);
    // The two lists write the same place differently, so a text from one cannot be looked up in
    // the other by assumption.
    EXPECT_EQ(sp27[3], "AMERICAN SAMOA ");
    EXPECT_EQ(sp83[3], "AMERICAN SAMOA ---");
    EXPECT_EQ(getCodeForSP83("NEBRASKA ---"), 2600);
    EXPECT_EQ(getCodeForSP83("SOUTH CAROLINA ---"), 3900);
    EXPECT_EQ(getCodeForSP83("CALIFORNIA VII"), 407);
    EXPECT_EQ(getCodeForSP83("VIRGIN ISLANDS ST. CROIX"), 5202);
    EXPECT_EQ(getCodeForSP27("PUERTO RICO AND VIRGIN ISLANDS "), 5201);
    EXPECT_EQ(getCodeForSP27("MONTANA NORTH"), 2501);
    EXPECT_EQ(get_specials_glist(),
              (std::vector<std::string>{"TEALE_ALBERS", "Michigan_GEOREF", "Oregon_Lambert"}));
    EXPECT_EQ(get_specials_code_from_name("Michigan_GEOREF"), 1);
    // The lookup is case-sensitive.
    EXPECT_EQ(get_specials_code_from_name("michigan_georef"), -1);
}

TEST_F(Window, UnitKinds) {
    struct Case {
        const char* shown;
        int linear;
    };
    for (const Case c : {Case{"Radians", 0}, Case{"Degrees of arc", 0}, Case{"Seconds of arc", 0},
                         Case{"U.S. Feet", 1}, Case{"Meters", 1}, Case{"International Feet", 1}}) {
        ASSERT_TRUE(choose(w().units_combo, c.shown));
        EXPECT_EQ(current_units_type_is_linear(), c.linear) << c.shown;
    }
    ASSERT_TRUE(choose(w().units_combo, "Meters"));
    // Returns 0 when it had to change the units, and 1 when they were already angular, as on the
    // second call.
    EXPECT_EQ(force_angle_units(), 0);
    EXPECT_EQ(text_of(w().units_combo), "Degrees of arc");
    EXPECT_EQ(force_angle_units(), 1);
}
