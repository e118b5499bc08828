// What the window does so that a run does what the user means: angles show
// what they read, a suggested output name, dropped files, remembered
// settings, the time left, and a keyboard that reaches everything in reading
// order.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "gui/gui_fixture.h"
#include "support/test_support.h"

using namespace gt;

// Needs no window: the reading is worked out from the text, the format and whether the row is a
// latitude. An empty text gives an empty reading, and a text that cannot be read gives a sentence
// saying why.
TEST(AngleReading, WhatATypedAngleReadsAs) {
    struct Case {
        const char* text;
        // 0 takes three digits each for minutes and seconds, so 45030000 is 45, 030, 000. 1 takes
        // two digits each, so 453000 is 45, 30, 00. 2 is decimal degrees, where 28.5 is 28°30'.
        // With 0 or 1 a plain 28.5 has no minutes or degrees and is 28.5 seconds, hence the added
        // hint.
        int mode;
        // Sets the limit for the warning: 95 as a latitude still gets its reading, with "beyond 90
        // degrees" added, whereas 200 in the longitude row is refused outright.
        bool latitude;
        const char* reads;
    } cases[] = {
        // Mended: 28.5 in the default format was 28.5 seconds, unsaid.
        {"28.5", 0, true, "28.5 reads as 0°00'28.5\"\nUnder a degree. For 28.5 degrees choose DDD.DDD above."},
        {"28.5", 1, true, "28.5 reads as 0°00'28.5\"\nUnder a degree. For 28.5 degrees choose DDD.DDD above."},
        {"28.5", 2, true, "28.5 reads as 28°30'00.0\""},
        {"45030000", 0, false, "45030000 reads as 45°30'00.0\""},
        {"453000", 1, false, "453000 reads as 45°30'00.0\""},
        {" -12.25 ", 2, false, "-12.25 reads as -12°15'00.0\""},
        {"-96000000", 0, false, "-96000000 reads as -96°00'00.0\""},
        {"0", 0, true, "0 reads as 0°00'00.0\""},
        {"59.96", 0, false, "59.96 reads as 0°01'00.0\"\nUnder a degree. For 59.96 degrees choose DDD.DDD above."},
        {"95", 2, true, "95 reads as 95°00'00.0\", beyond 90 degrees"},
        {"abc", 0, false, "\"abc\" is not a number"},
        {"45075000", 0, false, "45075000 is not an angle in the +/-DDDMMMSSS.SSS format"},
        {"200", 2, false, "200 is not an angle in the +/-DDD.DDD format"},
        {"", 0, false, ""},
    };
    // Some edges the rows cover: 59.96 seconds round to 60.0 and carry into 0°01'00.0", yet the
    // hint about being under a degree remains; 0 gets no hint; blanks around " -12.25 " are
    // dropped; and 45075000 is refused because its minutes would be 75.
    for (const Case& c : cases) EXPECT_EQ(angle_reading(c.text, c.mode, c.latitude), c.reads) << c.text;
}

TEST_F(Window, AnAngleTypedShowsItsReadingBesideIt) {
    ASSERT_TRUE(choose(w().proj_combo, "Albers Conical Equal Area"));
    QmbBox* albers = multibox(3);
    // The first button selects the packed format, under which 28.5 means seconds. It is set
    // explicitly so that the first reading does not depend on the format in force.
    click(panel_angle_box()->buttons[0]);
    gtk_entry_set_text(GTK_ENTRY(albers->inputs[0]), "28.5");
    // Lets pending events run, so that the note is up to date and laid out before it is looked at.
    drain();
    GtkWidget* note = albers->notes[0];
    EXPECT_TRUE(shown(note));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(note)),
                 "28.5 reads as 0°00'28.5\"\nUnder a degree. For 28.5 degrees choose DDD.DDD above.");
    // The reading follows the angle format.
    click(panel_angle_box()->buttons[2]);
    // The entry was not touched in between: the format alone changed, and the same text went from
    // 28.5 seconds to 28 and a half degrees.
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(note)), "28.5 reads as 28°30'00.0\"");
    // A row that is no angle has no reading.
    gtk_entry_set_text(GTK_ENTRY(albers->inputs[4]), "1000");
    drain();
    // Row 4 holds a number that is not an angle, so its note stays hidden even though 1000 would
    // look like a bad one.
    EXPECT_FALSE(shown(albers->notes[4]));
    // Puts the first format back, so that the choice does not carry over into whatever uses the
    // panel next.
    click(panel_angle_box()->buttons[0]);
}

// Mended: a leftover suffix became the output's name, in the folder the
// program was started from.
TEST_F(Window, ASuggestedOutputNameAppears) {
    const std::string samples = vt::source_dir() + "/samples";
    gtk_entry_set_text(GTK_ENTRY(w().input_entry), sample_chart().c_str());
    activate(w().input_entry);
    // The name is made of the chart's folder, its base name, a suffix for the projection and the
    // extension of the format.
    EXPECT_EQ(text_of(w().output_entry), samples + "/sample_geo.kap");
    EXPECT_EQ(std::string(gtk_label_get_text(GTK_LABEL(w().output_hint))), "Written as " + samples + "/sample_geo.kap");
    // The steps depend on their order, as each keeps what the earlier ones set. TIFF stays in
    // force while the projection changes; choosing UTM gives zone 32 north without a zone being
    // picked; and -33, a southern zone, turns the suffix into "utm33s". MBTiles drops the
    // projection's suffix, and Raw after it brings back "_mercator", since that projection was
    // still chosen.
    struct Step {
        const char* list;  // "format", "projection" or "zone"
        const char* choice;
        std::string name;
    } steps[] = {
        {"format", "TIFF", "sample_geo.tif"},
        {"projection", "Universal Transverse Mercator (UTM)", "sample_utm32n.tif"},
        {"zone", "-33 (S, lon 12 - 18)", "sample_utm33s.tif"},
        {"projection", "Lambert Conformal Conic", "sample_lcc.tif"},
        {"projection", "Mercator", "sample_mercator.tif"},
        {"format", "MBTiles (map tiles)", "sample.mbtiles"},
        {"format", "Raw", "sample_mercator.raw"},
    };
    for (const Step& s : steps) {
        // Looked up in each round and not stored in the table, so the zone list is fetched after
        // UTM has been chosen.
        GtkWidget* list = std::string(s.list) == "format" ? w().format_combo
                          : std::string(s.list) == "zone" ? multibox(1)->inputs[0]
                                                          : w().proj_combo;
        ASSERT_TRUE(choose(list, s.choice));
        EXPECT_EQ(text_of(w().output_entry), samples + "/" + s.name) << s.choice;
    }
    // A name the user typed stays.
    gtk_entry_set_text(GTK_ENTRY(w().output_entry), "/tmp/mine.raw");
    // Raw is still the format, so "mine.raw" already has the right extension, and any change to it
    // could come only from a suggestion replacing the user's name.
    ASSERT_TRUE(choose(w().proj_combo, "Polyconic"));
    EXPECT_EQ(text_of(w().output_entry), "/tmp/mine.raw");
    // Cleared, it comes back; in the folder the last output went to.
    vt::TempDir dir;
    // This folder now takes precedence over the chart's own folder, which the earlier suggestions
    // used.
    set_last_output_folder(dir.path());
    gtk_entry_set_text(GTK_ENTRY(w().output_entry), "");
    ASSERT_TRUE(choose(w().proj_combo, "Geographic"));
    // The format is still Raw from the last step, hence the extension.
    EXPECT_EQ(text_of(w().output_entry), dir.file("sample_geo.raw"));
}

// Mended: a dropped file inserted file:///... into the middle of the path.
TEST_F(Window, ADroppedFileUriSetsTheInput) {
    vt::TempDir dir;
    // The space and the "#" both have to be escaped in a URI, so the path comes out right only if
    // the drop decodes it.
    const std::string chart = dir.file("a chart #1.kap");
    // A real copy of the sample, because the drop also has to load the chart: the panel and the
    // preview below show its size.
    vt::write_file(chart, vt::read_file(sample_chart()));
    gchar* uri = g_filename_to_uri(chart.c_str(), nullptr, nullptr);
    // Guards the test itself: without an escaped character in the URI, a drop that does no
    // decoding would pass.
    ASSERT_NE(std::string(uri).find("%20"), std::string::npos);
    gtk_entry_set_text(GTK_ENTRY(w().input_entry), "/somewhere/else.kap");
    // The web address comes first and is passed over in favour of the local file after it. Lines
    // in a URI list end in carriage return and line feed, which must not end up in the path.
    EXPECT_TRUE(gui_drop_uris(std::string("http://example.com/x.kap\r\n") + uri + "\r\n"));
    EXPECT_EQ(text_of(w().input_entry), chart);
    EXPECT_NE(info_text().find("Rows,Columns: 480,360"), std::string::npos) << info_text();
    // The preview is made in the background, so its facts are read only after it is ready.
    wait_preview();
    EXPECT_EQ(preview_facts().width, 480);
    g_free(uri);

    // With no local file in the list the drop is refused, a box names the address, and the entry
    // keeps the chart from the drop before.
    EXPECT_FALSE(gui_drop_uris("http://example.com/x.kap\r\n"));
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].title, "Cannot Open");
    EXPECT_EQ(boxes()[0].text, "Only charts, catalogues and folders on this computer can be dropped "
                               "here,\nnot http://example.com/x.kap.");
    EXPECT_EQ(text_of(w().input_entry), chart);
    // The window and the input entry take URI lists, not the entry's text.
    for (GtkWidget* target : {w().main_window, w().input_entry}) {
        GtkTargetList* list = gtk_drag_dest_get_target_list(target);
        ASSERT_NE(list, nullptr);
        guint info = 0;
        EXPECT_TRUE(gtk_target_list_find(list, gdk_atom_intern_static_string("text/uri-list"), &info));
        // If plain text were accepted too, GTK's own handling could insert the dropped address at
        // the cursor instead of replacing the path.
        EXPECT_FALSE(gtk_target_list_find(list, gdk_atom_intern_static_string("UTF8_STRING"), &info));
    }
}

// Settings are kept in $XDG_CONFIG_HOME/vorenza/settings.ini and come back
// when the window starts again: here the test program itself, started anew.
TEST_F(Window, SettingsSurviveARestart) {
    // The test plays two parts. Without this variable it sets up the choices, saves them and
    // starts itself again; with it, it is that second process and only compares the start state.
    // The early return keeps the second process from starting a third.
    const char* restarted = std::getenv("VORENZA_TEST_RESTARTED");
    if (restarted) {
        const StartState& st = start_state();
        EXPECT_EQ(st.input, sample_chart());
        EXPECT_EQ(st.projection, "Universal Transverse Mercator (UTM)");
        EXPECT_EQ(st.zone, "17 (N, lon -84 - -78)");
        EXPECT_EQ(st.datum, "North_America_'83");
        EXPECT_EQ(st.format, "TIFF");
        // The variable holds the path of a file whose content is the output folder. The name
        // behind it is not a saved text but the suggestion for the restored chart, zone and
        // format.
        EXPECT_EQ(st.output, vt::read_file(restarted) + "/sample_utm17n.tif");
        EXPECT_FALSE(st.zoom_from_chart);
        EXPECT_EQ(st.zoom_min, 5);
        EXPECT_EQ(st.zoom_max, 9);
        EXPECT_EQ(st.tile_images, "WebP");
        return;
    }
    vt::TempDir config, out;
    const char* own = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = own ? own : "";
    // Points the settings at a temporary folder, so that the user's own are neither read nor
    // overwritten. The check below shows that the path is worked out from the variable as it is
    // now.
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    EXPECT_EQ(settings_path(), config.file("vorenza/settings.ini"));
    gtk_entry_set_text(GTK_ENTRY(w().input_entry), sample_chart().c_str());
    activate(w().input_entry);
    ASSERT_TRUE(choose(w().format_combo, "TIFF"));
    ASSERT_TRUE(choose(w().proj_combo, "Universal Transverse Mercator (UTM)"));
    ASSERT_TRUE(choose(multibox(1)->inputs[0], "17 (N, lon -84 - -78)"));
    ASSERT_TRUE(choose(w().datum_combo, "North_America_'83"));
    // From here on the choices are the tile settings the second process expects: zoom not taken
    // from the chart, levels 5 to 9, and WebP images.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w().zoom_auto_check), FALSE);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(w().zoom_max_spin), 9);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(w().zoom_min_spin), 5);
    ASSERT_TRUE(choose(w().tile_format_combo, "WebP"));
    set_last_output_folder(out.path());
    ASSERT_TRUE(settings_save());
    // Written whole under its name, no temporary left beside it.
    EXPECT_EQ(names_in(config.file("vorenza")), std::vector<std::string>{"settings.ini"});
    EXPECT_NE(vt::read_file(settings_path()).find("[system]"), std::string::npos);

    // The program again, in a process of its own, with the same settings.
    vt::write_file(config.file("output-folder"), out.path());
    setenv("VORENZA_TEST_RESTARTED", config.file("output-folder").c_str(), 1);
    setenv("VORENZA_TEST_CONFIG", config.path().c_str(), 1);
    // The link leads to the test program that is running now. The filter has to repeat this test's
    // name exactly and must be changed along with it.
    const vt::RunResult child = vt::run_program(
        {std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_filter=Window.SettingsSurviveARestart"});
    // Removed at once: with it still set, a later pass through this test in the same process would
    // take the part of the restarted one.
    unsetenv("VORENZA_TEST_RESTARTED");
    unsetenv("VORENZA_TEST_CONFIG");
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    EXPECT_EQ(child.status, 0) << child.out;
    // A filter that matches nothing also ends with status 0, so the status alone would not show
    // that the test ran. The line with "1 test" does.
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test."), std::string::npos) << child.out;
    // The window's tile settings are put back to their first state, so that the choices made here
    // do not reach later tests.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w().zoom_auto_check), TRUE);
    gtk_combo_box_set_active(GTK_COMBO_BOX(w().tile_format_combo), 0);
}

TEST(TimeLeft, SaidOnceEnoughIsKnown) {
    // The time left is elapsed x (1 - fraction) / fraction. 12 s at 0.25 leaves 36 s, said as
    // "About 40 s"; 60 s at 0.1 leaves 540 s, or 9 min; 600 s at 0.1 leaves 5400 s, or 1 h 30 min.
    // Nothing is said after half a second, at one hundredth done, or once the work is complete.
    struct Case {
        double elapsed, fraction;
        const char* said;
    } cases[] = {
        {0.5, 0.5, ""},   {10, 0.01, ""},          {2, 0.9, "A few seconds left"},
        {10, 0.5, "About 10 s left"}, {12, 0.25, "About 40 s left"}, {60, 0.5, "About 1 min left"},
        {60, 0.1, "About 9 min left"}, {600, 0.1, "About 1 h 30 min left"}, {5, 1.0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(time_left_text(c.elapsed, c.fraction), c.said) << c.elapsed << " " << c.fraction;
}

namespace {

// The accessible name of a control, or of the list or box it is part of.
std::string name_of(GtkWidget* w) {
    // The focus may sit on an unnamed inner part, such as the button inside a list, so the search
    // climbs to the first ancestor with a name.
    for (GtkWidget* p = w; p; p = gtk_widget_get_parent(p)) {
        const char* name = atk_object_get_name(gtk_widget_get_accessible(p));
        if (name && *name) return name;
        // Climbing goes on only through lists and boxes. Otherwise an unnamed control would borrow
        // the name of a distant container, and the test for missing names would not notice it.
        if (!GTK_IS_COMBO_BOX(gtk_widget_get_parent(p)) && !GTK_IS_BOX(gtk_widget_get_parent(p))) break;
    }
    return "";
}

// Collects a widget before its children, going down the whole tree. Hidden widgets are left out,
// since Tab cannot reach them.
void focusable(GtkWidget* w, std::vector<GtkWidget*>* out) {
    if (gtk_widget_get_can_focus(w) && shown(w)) out->push_back(w);
    if (GTK_IS_CONTAINER(w)) {
        GList* kids = gtk_container_get_children(GTK_CONTAINER(w));
        for (GList* k = kids; k; k = k->next) focusable(GTK_WIDGET(k->data), out);
        // Frees the list, which is the caller's; the widgets in it still belong to their
        // container.
        g_list_free(kids);
    }
}

}  // namespace

// Mended: Run came before the output and settings, each list took two Tab
// stops, labels had no mnemonics, the logo had no accessible name.
TEST_F(Window, TabFollowsTheReadingOrderOneStopAList) {
    // The walk needs a fixed starting point, as the order is recorded from wherever the focus is.
    gtk_widget_grab_focus(w().input_entry);
    std::vector<std::string> order;
    // Sixteen stops and one more, so the last entry shows the focus coming back round to the
    // input. The "Chart" in eleventh place is another control of that name, not the return. Cancel
    // is missing because it is insensitive while nothing runs.
    for (int i = 0; i < 17; ++i) {
        order.push_back(name_of(gtk_window_get_focus(GTK_WINDOW(w().main_window))));
        press(w().main_window, GDK_KEY_Tab);
    }
    EXPECT_EQ(order, (std::vector<std::string>{
                         "Chart", "Choose a chart", "Find a system", "Projection", "Datum", "Units",
                         "fit the grid to all reference points", "File format", "Output file",
                         "Choose where the output goes", "Chart", "Fit the picture to the pane",
                         "Chart preview", "About Vorenza", "Run", "Main menu", "Chart"}));
}

TEST_F(Window, EveryControlHasAnAccessibleNameAndEveryLabelAMnemonic) {
    // The projections bring up different panels, so the controls are collected anew after each
    // choice.
    for (const char* projection : {"Geographic", "Universal Transverse Mercator (UTM)", "State Plane Coordinates",
                                   "Albers Conical Equal Area", "(Hotine) Oblique Mercator"}) {
        ASSERT_TRUE(choose(w().proj_combo, projection));
        std::vector<GtkWidget*> controls;
        focusable(w().main_window, &controls);
        // An empty collection would make the loop below pass without checking anything.
        EXPECT_GT(controls.size(), 12u);
        for (GtkWidget* c : controls) EXPECT_NE(name_of(c), "") << projection << ": " << G_OBJECT_TYPE_NAME(c);
    }
    // Alt and the underlined letter reach each field.
    const struct {
        guint key;
        GtkWidget* field;
    } mnemonics[] = {{GDK_KEY_h, w().input_entry}, {GDK_KEY_i, w().finder_entry},
                     {GDK_KEY_o, w().format_combo}, {GDK_KEY_f, w().output_entry}};
    for (const auto& m : mnemonics) {
        // GDK_MOD1_MASK is the Alt key, sent to the main window, which looks up the mnemonic and
        // moves the focus.
        press(w().main_window, m.key, GDK_MOD1_MASK);
        GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(w().main_window));
        // For a list the focus lands on a part inside it, so a descendant of the field counts as
        // well as the field itself.
        EXPECT_TRUE(focus == m.field || gtk_widget_is_ancestor(focus, m.field)) << gdk_keyval_name(m.key);
    }
}
