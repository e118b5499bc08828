// Map tiles from the window: the tile options in the projection's place, a
// run into one MBTiles file against the command line's, its levels in the
// Finished box, Cancel, a catalogue into one file, and a refused chart.
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "gui/gui_fixture.h"
#include "support/test_support.h"

using namespace gt;

namespace {

// Each row of a query on a tile file, its columns joined by '|'.
std::vector<std::string> query(const std::string& file, const std::string& sql) {
    // Failures come back as rows of text, so a test that compares the result fails with the reason
    // in its output.
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    // Opened read-only, so a missing file is an error and is not created by the check. The handle
    // is closed even when opening fails, since SQLite may have allocated one to carry the error.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return {"cannot open " + file};
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
        rows.push_back(std::string("bad query: ") + sqlite3_errmsg(db));
    // After a failed prepare st is still null, so the loop is skipped, and finalizing a null
    // statement does nothing.
    while (st && sqlite3_step(st) == SQLITE_ROW) {
        std::string row;
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            const auto* text = sqlite3_column_text(st, c);
            if (c) row += '|';
            // An SQL NULL gives a null pointer and adds nothing, but its separator stays, so the
            // columns keep their places: 3, NULL, 7 becomes "3||7".
            if (text) row += reinterpret_cast<const char*>(text);
        }
        rows.push_back(row);
    }
    // The statement has to go before the connection: sqlite3_close() refuses to close while one is
    // still open.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

// "zoom Z: N tile(s)" a level, as the Finished box lists them.
std::vector<std::string> level_lines(const std::string& file) {
    std::vector<std::string> lines;
    for (const std::string& row :
         query(file, "SELECT zoom_level, count(*) FROM tiles GROUP BY zoom_level ORDER BY 1")) {
        // The row "9|1" becomes "zoom 9: 1 tile" and "10|4" becomes "zoom 10: 4 tiles". The levels
        // are sorted as numbers by the query, so 9 comes before 10.
        const size_t bar = row.find('|');
        const std::string n = row.substr(bar + 1);
        lines.push_back("zoom " + row.substr(0, bar) + ": " + n + (n == "1" ? " tile" : " tiles"));
    }
    return lines;
}

// The anonymous namespace keeps these apart from the variables of the same names in run_test.cpp.
// SetUp() resets them, as they outlive a single test.
std::function<void(double)> during_run;
std::vector<double> fractions;
std::vector<std::string> bar_labels;

// The value and the label are stored before the hook runs. A label is added only when it differs
// from the last one, so bar_labels holds the steps and not a copy for each move.
void bar_moved(GObject* bar, GParamSpec*, gpointer) {
    fractions.push_back(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(bar)));
    const char* text = gtk_progress_bar_get_text(GTK_PROGRESS_BAR(bar));
    if (text && (bar_labels.empty() || bar_labels.back() != text)) bar_labels.emplace_back(text);
    if (during_run) during_run(fractions.back());
}

// Fixture that records the bar's moves and labels, and puts the tile options back after each test.
// The tests choose their input through choose_tiles() and judge a run by its box and by querying
// the file it wrote.
class Tiles : public Window {
protected:
    void SetUp() override {
        Window::SetUp();
        fractions.clear();
        bar_labels.clear();
        during_run = nullptr;
        watch_ = g_signal_connect(w().progress_bar, "notify::fraction", G_CALLBACK(bar_moved),
                                  nullptr);
    }
    void TearDown() override {
        // Dropped first, since the hook refers to locals of a test body that has already returned.
        during_run = nullptr;
        g_signal_handler_disconnect(w().progress_bar, watch_);
        // The tests change these two options and count on finding them as they were: untick()
        // requires the box to be ticked, and the sample run expects PNG, the first entry.
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w().zoom_auto_check), TRUE);
        gtk_combo_box_set_active(GTK_COMBO_BOX(w().tile_format_combo), 0);
        Window::TearDown();
    }
    // The input, the output entry's text, and MBTiles chosen.
    void choose_tiles(const std::string& input, const std::string& out) {
        gtk_entry_set_text(GTK_ENTRY(w().input_entry), input.c_str());
        // The input is activated before the output is filled in, because activating it can put a
        // suggested output into that entry and would overwrite the test's own.
        activate(w().input_entry);
        gtk_entry_set_text(GTK_ENTRY(w().output_entry), out.c_str());
        ASSERT_TRUE(choose(w().format_combo, "MBTiles (map tiles)"));
    }
    Box only_box() {
        const auto shown_boxes = boxes();
        // Only recorded, as ASSERT is not allowed in a function with a return value; the empty Box
        // keeps the caller from reading past the end.
        EXPECT_EQ(shown_boxes.size(), 1u);
        return shown_boxes.empty() ? Box{} : shown_boxes[0];
    }
    // A tick box clicked off.
    void untick(GtkWidget* check) {
        // A click toggles, so on a box already off it would turn it on. The state is therefore
        // required first.
        ASSERT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(check)));
        gtk_button_clicked(GTK_BUTTON(check));
        drain();
    }
    gulong watch_ = 0;
};

}  // namespace

TEST_F(Tiles, ChoosingMapTilesSwapsTheProjectionForTheTileOptions) {
    vt::TempDir dir;
    // State Plane greys out the datum on its own; tiles must give that back.
    ASSERT_TRUE(choose(w().proj_combo, "State Plane Coordinates"));
    ASSERT_FALSE(gtk_widget_is_sensitive(w().datum_combo));
    const std::string bsb = sample_catalogue(dir.path());
    // The output is left empty, so the name found below is the window's own suggestion.
    ASSERT_NO_FATAL_FAILURE(choose_tiles(bsb, ""));
    // A catalogue makes one tile file, named after it.
    EXPECT_EQ(text_of(w().output_entry), dir.file("12345.mbtiles"));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(w().output_label)), "Output file");
    EXPECT_FALSE(gtk_widget_is_sensitive(w().suffix_entry));
    EXPECT_TRUE(shown(w().tiles_frame));
    EXPECT_FALSE(shown(w().panel->panel_box));
    // Map tiles have a projection of their own, so the units, projection and datum do not apply.
    for (GtkWidget* unused : {w().units_combo, w().proj_combo, w().datum_combo})
        EXPECT_FALSE(gtk_widget_is_sensitive(unused));
    for (GtkWidget* used : {w().format_combo, w().fit_all_check, w().zoom_auto_check,
                            w().tile_format_combo})
        EXPECT_TRUE(gtk_widget_is_sensitive(used));
    // The text is a fresh copy that the caller has to free.
    gchar* format = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(w().tile_format_combo));
    EXPECT_STREQ(format, "PNG");
    g_free(format);

    // The levels from the chart are shown, and are the user's to change
    // once unticked; the range stays a range.
    GtkSpinButton* lo = GTK_SPIN_BUTTON(w().zoom_min_spin);
    GtkSpinButton* hi = GTK_SPIN_BUTTON(w().zoom_max_spin);
    EXPECT_FALSE(gtk_widget_is_sensitive(w().zoom_min_spin));
    EXPECT_FALSE(gtk_widget_is_sensitive(w().zoom_max_spin));
    // Read while the box is still ticked, so these are the levels worked out from the chart and
    // not a user's.
    const int chart_min = gtk_spin_button_get_value_as_int(lo);
    const int chart_max = gtk_spin_button_get_value_as_int(hi);
    EXPECT_GT(chart_min, 0);
    EXPECT_GT(chart_max, chart_min);
    untick(w().zoom_auto_check);
    EXPECT_TRUE(gtk_widget_is_sensitive(w().zoom_min_spin));
    EXPECT_TRUE(gtk_widget_is_sensitive(w().zoom_max_spin));
    // Each end pushes the other along. If the chart gave 8 to 12, setting the lower to 14 lifts
    // the upper to 14, and then setting the upper to 8 brings the lower down to 8.
    gtk_spin_button_set_value(lo, chart_max + 2);
    EXPECT_EQ(gtk_spin_button_get_value_as_int(hi), chart_max + 2);
    gtk_spin_button_set_value(hi, chart_min);
    EXPECT_EQ(gtk_spin_button_get_value_as_int(lo), chart_min);

    // Back to a projected format: the projection's own state again, and the
    // catalogue's charts into a folder.
    ASSERT_TRUE(choose(w().format_combo, "TIFF"));
    EXPECT_EQ(text_of(w().output_entry), dir.path());
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(w().output_label)), "Output folder");
    EXPECT_TRUE(gtk_widget_is_sensitive(w().suffix_entry));
    EXPECT_FALSE(shown(w().tiles_frame));
    EXPECT_TRUE(shown(w().panel->panel_box));
    EXPECT_TRUE(gtk_widget_is_sensitive(w().units_combo));
    EXPECT_TRUE(gtk_widget_is_sensitive(w().proj_combo));
    // The tile options had the datum greyed out as well. Going back must restore what State Plane
    // asks for, and not simply enable all three.
    EXPECT_FALSE(gtk_widget_is_sensitive(w().datum_combo)) << "still State Plane's";
}

TEST_F(Tiles, SampleChartMakesTheCommandLinesTileFile) {
    vt::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(choose_tiles(sample_chart(), dir.file("sample")));
    bool busy = true;
    during_run = [&](double) {
        // Checked at each move of the bar; a single one with a live control leaves busy false. The
        // two tile options stand for the frame that takes the projection's place.
        busy = busy && gui_running() && !gtk_widget_is_sensitive(w().run_button) &&
               !gtk_widget_is_sensitive(w().zoom_auto_check) &&
               !gtk_widget_is_sensitive(w().tile_format_combo);
    };
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(busy);
    const std::string file = dir.file("sample.mbtiles");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"sample.mbtiles"}) << "no temporary left";
    ASSERT_GE(fractions.size(), 2u);
    EXPECT_EQ(fractions.front(), 0.0);
    EXPECT_EQ(fractions.back(), 1.0);
    // Several levels are written in one run, and the bar must not fall back between them; equal
    // neighbours are allowed.
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));

    // The box lists the levels the file holds.
    const std::vector<std::string> levels = level_lines(file);
    ASSERT_GE(levels.size(), 2u);
    const std::string all = query(file, "SELECT count(*) FROM tiles").at(0);
    // Takes the number out of a line. 5 is the length of "zoom ", so in "zoom 12: 4 tiles" the
    // colon is at 7 and two characters, "12", are taken.
    const std::string first = levels.front().substr(5, levels.front().find(':') - 5);
    const std::string last = levels.back().substr(5, levels.back().find(':') - 5);
    std::string want = "Processing complete for output file\n " + file + " \n" +
                       all + " PNG tiles, zoom " + first + " to " + last + ":";
    // The expected text is built from the file itself, so it holds for whatever levels the chart
    // gives, and a level the box leaves out would show.
    for (const std::string& l : levels) want += "\n" + l;
    want += "\nFolder: " + dir.path();
    const Box b = only_box();
    EXPECT_EQ(b.title, "Finished");
    EXPECT_EQ(b.text, want);

    // The same tiles and metadata as the command line's file of that name.
    std::filesystem::create_directory(dir.file("cli"));
    // A folder of its own lets the second file have the same name as the window's.
    const std::string cli_file = dir.file("cli/sample.mbtiles");
    const vt::RunResult cli =
        vt::run_program({vt::vorenza_bin(), "-m", "-o", cli_file, sample_chart()});
    ASSERT_EQ(cli.status, 0) << cli.err;
    // query() reads columns as C strings, which would end at the first zero byte of an image, so
    // the tile data is turned into hex. The rows are sorted because SQL promises no order
    // otherwise, and the tables are compared since equal contents need not give equal database
    // files.
    const std::string tiles =
        "SELECT zoom_level, tile_column, tile_row, hex(tile_data) FROM tiles ORDER BY 1, 2, 3";
    const std::string meta = "SELECT name, value FROM metadata ORDER BY name";
    // EXPECT_TRUE keeps a mismatch from printing all the tile data; the metadata is short enough
    // to be shown.
    EXPECT_TRUE(query(file, tiles) == query(cli_file, tiles));
    EXPECT_EQ(query(file, meta), query(cli_file, meta));
    EXPECT_EQ(query(file, "SELECT value FROM metadata WHERE name = 'format'"),
              std::vector<std::string>{"png"});
}

TEST_F(Tiles, ChosenLevelsAndWebP) {
    vt::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(choose_tiles(sample_chart(), dir.file("own")));
    const int chart_max = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(w().zoom_max_spin));
    untick(w().zoom_auto_check);
    // Leaves out the chart's finest level, so the result cannot be mistaken for the automatic
    // range. With a chart maximum of 12 the levels are 10 to 11, and the query below gives
    // "10|11".
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(w().zoom_max_spin), chart_max - 1);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(w().zoom_min_spin), chart_max - 2);
    ASSERT_TRUE(choose(w().tile_format_combo, "WebP"));
    EXPECT_EQ(run(), 0);
    const std::string file = dir.file("own.mbtiles");
    const auto range = query(file, "SELECT min(zoom_level), max(zoom_level) FROM tiles");
    EXPECT_EQ(range, std::vector<std::string>{std::to_string(chart_max - 2) + "|" +
                                              std::to_string(chart_max - 1)});
    // The format in the metadata is what a map viewer goes by, so it has to follow the choice as
    // the tiles do.
    EXPECT_EQ(query(file, "SELECT value FROM metadata WHERE name = 'format'"),
              std::vector<std::string>{"webp"});
    const Box b = only_box();
    EXPECT_EQ(b.title, "Finished");
    EXPECT_NE(b.text.find(" WebP tiles, zoom "), std::string::npos) << b.text;
}

TEST_F(Tiles, CancelAbandonsTheTileSet) {
    vt::TempDir dir;
    const std::string out = dir.file("kept.mbtiles");
    // Without an earlier file first, as that round must leave the folder empty.
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "an earlier file of the name" : "no earlier file");
        if (earlier) vt::write_file(out, "earlier\n");
        ASSERT_NO_FATAL_FAILURE(choose_tiles(sample_chart(), out));
        during_run = [&](double f) {
            if (f == 0.0) click(w().cancel_button);
        };
        if (earlier) {
            // 1 means that the question about replacing is open and no conversion has begun.
            EXPECT_EQ(run(), 1);
            EXPECT_EQ(only_box().title, "Replace Files?");
            // This button starts the conversion, which the hook then cancels at the first zero.
            EXPECT_TRUE(press_box_button(only_box(), "_Replace"));
        } else {
            EXPECT_EQ(run(), 0);
        }
        const Box b = only_box();
        EXPECT_EQ(b.title, "Cancelled");
        EXPECT_EQ(b.text, earlier ? "Processing cancelled! No output file was written; the earlier "
                                    "file\n " + out + " \nis left untouched."
                                  : "Processing cancelled! No output file was written.");
        EXPECT_EQ(names_in(dir.path()), earlier ? std::vector<std::string>{"kept.mbtiles"}
                                         : std::vector<std::string>{})
            << "nothing of the tile set, not even its temporary";
        if (earlier) {
            // The new tile set must not have been written into the old file, although replacing it
            // had been agreed to.
            EXPECT_EQ(vt::read_file(out), "earlier\n");
        }
        EXPECT_FALSE(gui_running());
        EXPECT_TRUE(gtk_widget_is_sensitive(w().zoom_auto_check));
        close_boxes();
    }
}

TEST_F(Tiles, CatalogueGoesIntoOneFile) {
    vt::TempDir dir;
    const std::string bsb = sample_catalogue(dir.path());
    const std::string out = dir.file("catalogue.mbtiles");
    ASSERT_NO_FATAL_FAILURE(choose_tiles(bsb, out));
    EXPECT_EQ(run(), 0);
    // Here only the panels present are counted, two of the three named. The TIFF run of the same
    // catalogue counts places in the catalogue and shows "panel 3 of 3".
    EXPECT_EQ(bar_labels, (std::vector<std::string>{"panel 1 of 2", "panel 2 of 2"}));
    EXPECT_EQ(gtk_progress_bar_get_text(GTK_PROGRESS_BAR(w().progress_bar)), nullptr);
    const Box b = only_box();
    EXPECT_EQ(b.title, "Finished") << "every panel there went in";
    const std::string head = "2 of 3 panels went into the tile file; the catalogue names a panel "
                             "that is missing.\nWritten:\n " + out + " \n";
    // Only the beginning is compared; the tile counts and levels that follow depend on the charts.
    EXPECT_EQ(b.text.rfind(head, 0), 0u) << b.text;
    EXPECT_NE(b.details.find("Panel 12345_2.KAP named by the K02 record of " + bsb + " is missing"),
              std::string::npos)
        << b.details;
    EXPECT_FALSE(level_lines(out).empty());
    // A single description covers the whole file, with the panels' own joined by "; ", so finding
    // the separator shows that more than one went in.
    const auto description = query(out, "SELECT value FROM metadata WHERE name = 'description'");
    ASSERT_EQ(description.size(), 1u);
    EXPECT_NE(description[0].find("; "), std::string::npos) << "both panels described";
    // The charts are still there and one file has been added, with no tile file for a single
    // panel.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"12345.BSB", "12345_1.KAP", "12345_3.kap",
                                                       "catalogue.mbtiles"}));
}

TEST_F(Tiles, ARefusedChartWritesNothingAndSaysWhy) {
    vt::TempDir dir;
    const std::string chart = vt::read_file(sample_chart());
    const std::string cut = dir.file("cut.kap");
    vt::write_file(cut, chart.substr(0, chart.size() / 2));
    // The output lies in the same folder as the chart, so the listing at the end covers both.
    ASSERT_NO_FATAL_FAILURE(choose_tiles(cut, dir.file("cut")));
    EXPECT_EQ(run(), 0);
    const Box b = only_box();
    EXPECT_EQ(b.title, "Conversion failed");
    EXPECT_EQ(b.text, "The conversion failed; no output file was written.");
    // The text stops before the row number, which depends on where the cut fell.
    EXPECT_NE(b.details.find("Refusing " + cut + ": the file ends before row "), std::string::npos)
        << b.details;
    // Only the input is left: the rows before the cut must not leave a partly filled tile file or
    // a temporary.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"cut.kap"});
    EXPECT_FALSE(gui_running());
}
