// The system finder as a user meets it: an EPSG code or words in "Find a
// system", the matches with their codes, and a choice that sets the lists
// and the panel to the system, exactly as -s reads it.
#include <filesystem>

#include "gui/gui_fixture.h"
#include "support/test_support.h"

using namespace gt;

namespace {

// Types a query as a user does and waits for the matches.
std::vector<std::string> find(const std::string& text) {
    gtk_entry_set_text(GTK_ENTRY(gui_widgets().finder_entry), text.c_str());
    drain_for(300);  // the search entry's own pause after typing
    wait_finder();
    return finder_rows();
}

void take(int row) {
    finder_choose(row);
    wait_finder();
    wait_preview();
}

}  // namespace

TEST_F(Window, FinderEpsgCodeSelectsUtmZone16) {
    EXPECT_EQ(atk_object_get_name(gtk_widget_get_accessible(w().finder_entry)), std::string("Find a system"));
    EXPECT_EQ(find("EPSG:32616"), std::vector<std::string>{"EPSG:32616 WGS 84 / UTM zone 16N"});
    EXPECT_EQ(find("32616"), std::vector<std::string>{"EPSG:32616 WGS 84 / UTM zone 16N"});
    take(0);
    EXPECT_EQ(finder_status_text(), "WGS 84 / UTM zone 16N (EPSG:32616) is set below.");
    EXPECT_EQ(text_of(w().proj_combo), "Universal Transverse Mercator (UTM)");
    EXPECT_EQ(text_of(multibox(1)->inputs[0]), "16 (N, lon -90 - -84)");
    EXPECT_EQ(text_of(w().datum_combo), "WGS_84");
    EXPECT_EQ(text_of(w().units_combo), "Meters");
    ProjInfo read;
    ASSERT_TRUE(panel_read_quietly(&read));
    EXPECT_EQ(read.projcode, 1);
    EXPECT_EQ(read.zone, 16);
    // The panel stays the user's to change.
    EXPECT_TRUE(gtk_widget_is_sensitive(multibox(1)->inputs[0]));
    ASSERT_TRUE(choose(multibox(1)->inputs[0], "17 (N, lon -84 - -78)"));
}

TEST_F(Window, FinderWordsFillProjectionParametersDatumAndUnits) {
    struct Case {
        const char* query;
        const char* first;
        const char* projection;
        std::vector<std::string> rows;  // the panel's texts; for State Plane its zone
        const char* datum;
        const char* units;
    } cases[] = {
        {"alaska albers", "EPSG:3338 NAD83 / Alaska Albers", "Albers Conical Equal Area",
         {"55", "65", "-154", "50", "0", "0"}, "North_America_'83", "Meters"},
        {"california zone 6 feet", "EPSG:2230 NAD83 / California zone 6 (ftUS)", "State Plane Coordinates",
         {"CALIFORNIA VI"}, "North_America_'83", "U.S. Feet"},
        {"utm 33 south", "EPSG:32733 WGS 84 / UTM zone 33S", "Universal Transverse Mercator (UTM)",
         {"-33 (S, lon 12 - 18)"}, "WGS_84", "Meters"},
        // Decimal degrees where they read back to the last bit, else packed
        // (36 degrees 10 minutes is no exact decimal).
        {"EPSG:32661", "EPSG:32661 WGS 84 / UPS North (N,E)", "Polar Stereographic",
         {"0", "81.11451786862162", "2000000", "2000000"}, "WGS_84", "Meters"},
        {"EPSG:2264", "EPSG:2264 NAD83 / North Carolina (ftUS)", "Lambert Conformal Conic",
         {"36010000", "34020000", "-79000000", "33045000", "609601.2192024385", "0"},
         "North_America_'83", "U.S. Feet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const std::vector<std::string> rows = find(c.query);
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows[0], c.first);
        take(0);
        EXPECT_NE(finder_status_text().find("is set below."), std::string::npos) << finder_status_text();
        EXPECT_EQ(text_of(w().proj_combo), c.projection);
        std::vector<std::string> shown;
        const int code = static_cast<int>(proj().projcode);
        if (QmbBox* box = multibox(code)) {
            for (GtkWidget* input : box->inputs) shown.push_back(text_of(input));
        } else if (QmbRadioSet* set = radio_set(code)) {
            for (GtkWidget* input : set->boxes[static_cast<size_t>(set->current)]->inputs)
                shown.push_back(text_of(input));
        }
        EXPECT_EQ(shown, c.rows);
        EXPECT_EQ(text_of(w().datum_combo), c.datum);
        EXPECT_EQ(text_of(w().units_combo), c.units);
    }
    EXPECT_EQ(panel_angle_box()->mode, 0);
}

TEST_F(Window, FinderListsWhatTheProgramCannotComputeWithTheReason) {
    EXPECT_EQ(find("EPSG:27572"), std::vector<std::string>{"EPSG:27572 NTF (Paris) / Lambert zone II"});
    ASSERT_TRUE(choose(w().proj_combo, "Mercator"));
    take(0);
    EXPECT_EQ(finder_status_text(), "EPSG:27572 NTF (Paris) / Lambert zone II: not computed, its prime "
                                    "meridian Paris (2.5969213 grad) is not Greenwich");
    EXPECT_EQ(text_of(w().proj_combo), "Mercator") << "nothing changed";
    EXPECT_TRUE(find("no such system anywhere").empty());
    EXPECT_EQ(finder_status_text(), "No system matches \"no such system anywhere\".");
}

// The resolver runs in a process of its own, with a time limit: a slow one
// never holds up the window.
TEST_F(Window, FinderNeverWaitsForASlowResolver) {
    vt::TempDir dir;
    const std::string slow = dir.file("slow-resolve");
    vt::write_file(slow, "#!/bin/sh\nexec sleep 30\n");
    std::filesystem::permissions(slow, std::filesystem::perms::owner_all);
    finder_set_resolver(slow);
    finder_set_time_limit(400);
    const gint64 start = g_get_monotonic_time();
    gtk_entry_set_text(GTK_ENTRY(w().finder_entry), "utm 16 north");
    finder_search_now();
    EXPECT_TRUE(finder_busy());
    EXPECT_LT(g_get_monotonic_time() - start, 200000) << "the search returned at once";
    EXPECT_EQ(finder_status_text(), "Searching…");
    wait_finder();
    EXPECT_LT(g_get_monotonic_time() - start, 5000000);
    EXPECT_EQ(finder_status_text(), "The search took too long; try fewer or other words.");
    finder_set_time_limit(kFinderTimeLimit);
    finder_set_resolver(std::filesystem::path(vt::vorenza_bin()).parent_path() / "vorenza-resolve");
}

// A system chosen in the finder converts to the bytes -s gives.
TEST_F(Window, FinderSystemConvertsAsTheCommandLinesDash_s) {
    vt::TempDir dir;
    gtk_entry_set_text(GTK_ENTRY(w().input_entry), sample_chart().c_str());
    activate(w().input_entry);
    ASSERT_TRUE(choose(w().format_combo, "TIFF"));
    for (const char* code : {"EPSG:32632", "EPSG:3034"}) {
        SCOPED_TRACE(code);
        const std::vector<std::string> rows = find(code);
        ASSERT_EQ(rows.size(), 1u);
        take(0);
        if (finder_status_text().find("is set below.") == std::string::npos) continue;  // not computed
        const std::string name = std::string(code).substr(5);
        gtk_entry_set_text(GTK_ENTRY(w().output_entry), dir.file("gui_" + name + ".tif").c_str());
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(box_titles(), std::vector<std::string>{"Finished"});
        close_boxes();
        const vt::RunResult cli = vt::run_program(
            {vt::vorenza_bin(), "-t", "-s", code, "-o", dir.file("cli_" + name + ".tif"), sample_chart()});
        ASSERT_EQ(cli.status, 0) << cli.err;
        EXPECT_TRUE(vt::read_file(dir.file("gui_" + name + ".tif")) == vt::read_file(dir.file("cli_" + name + ".tif")));
    }
}
