// Conversions started from the window: a whole run against the command line's
// output, a run cancelled as its bar moves, and quitting mid-run.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "gui/gui_fixture.h"
#include "support/test_support.h"

using namespace gt;

namespace {

// Runs as the bar is moved, before the window lets pending events through.
std::function<void(double)> during_run;
// Each notify lands here in order and repeats are kept, so a cancelled run can be checked as
// exactly {0.0, 0.0}.
std::vector<double> fractions;

// GObject delivers a notify synchronously, so this handler and the hook it calls run inside the
// call that set the fraction, with the conversion still on the stack. The value is stored before
// the hook runs, so a hook that looks at fractions finds its own move already there.
void bar_moved(GObject* bar, GParamSpec*, gpointer) {
    const double fraction = gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(bar));
    fractions.push_back(fraction);
    // Calling an empty std::function throws std::bad_function_call, so a test without a hook must
    // be let through here.
    if (during_run) during_run(fraction);
}

// Fixture that listens to the window's progress bar for the length of one test. A test fills in
// the entries, sets during_run to act in mid-run, calls run(), then looks at fractions, the boxes
// and the files left behind.
class Run : public Window {
protected:
    void SetUp() override {
        Window::SetUp();
        // These variables belong to the file and not to the fixture object, so what an earlier
        // test left in them has to go before the handler is connected.
        fractions.clear();
        during_run = nullptr;
        // The "::fraction" detail limits the handler to that one property; a change of the bar's
        // text alone does not reach it.
        watch_ = g_signal_connect(w().progress_bar, "notify::fraction", G_CALLBACK(bar_moved),
                                  nullptr);
    }
    void TearDown() override {
        // The hooks capture the test body's locals by reference, and those are gone once the body
        // has returned. Dropping the hook first keeps a later move of the bar from calling into
        // them.
        during_run = nullptr;
        g_signal_handler_disconnect(w().progress_bar, watch_);
        Window::TearDown();
    }
    // The sample chart to UTM zone 32 as a TIFF.
    void choose_utm_tiff(const std::string& out) {
        // An ASSERT in this helper ends only the helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well. The input is set without activating
        // its entry.
        gtk_entry_set_text(GTK_ENTRY(w().input_entry), sample_chart().c_str());
        gtk_entry_set_text(GTK_ENTRY(w().output_entry), out.c_str());
        ASSERT_TRUE(choose(w().format_combo, "TIFF"));
        ASSERT_TRUE(choose(w().proj_combo, "Universal Transverse Mercator (UTM)"));
        // The zone comes last because inputs[0] of multibox(1) is taken to be the zone list, which
        // holds only once UTM has been chosen above.
        ASSERT_TRUE(choose(multibox(1)->inputs[0], "32 (N, lon 6 - 12)"));
    }
    // True only if all five signs of a run agree. It returns a bool and does not use EXPECT, so
    // that a hook can gather the answer over many moves of the bar.
    bool busy_now() {
        return gui_running() && !gtk_widget_is_sensitive(w().run_button) &&
               !gtk_widget_is_sensitive(w().menu_run) && gtk_widget_is_sensitive(w().cancel_button) &&
               cursor() == GDK_WATCH;
    }
    // The opposite of busy_now(), sign by sign, with an EXPECT for each so that a failure names
    // the control that stayed wrong.
    void expect_idle() {
        EXPECT_FALSE(gui_running());
        EXPECT_TRUE(gtk_widget_is_sensitive(w().run_button));
        EXPECT_TRUE(gtk_widget_is_sensitive(w().menu_run));
        EXPECT_FALSE(gtk_widget_is_sensitive(w().cancel_button));
        EXPECT_EQ(cursor(), GDK_LEFT_PTR);
    }
    // The question a Quit during a run asks, answered.
    void answer_quit(const char* button) {
        // Called from inside a hook: the question must be the only box open at that moment. If it
        // is not, the ASSERT leaves this helper but the conversion goes on, as the hook returns
        // normally.
        const auto shown_boxes = boxes();
        ASSERT_EQ(shown_boxes.size(), 1u);
        EXPECT_EQ(shown_boxes[0].title, "Stop the Conversion?");
        EXPECT_EQ(shown_boxes[0].buttons, (std::vector<std::string>{"_Continue", "_Stop and Quit"}));
        EXPECT_TRUE(press_box_button(shown_boxes[0], button));
    }
    // The handler id from g_signal_connect, needed to disconnect again; 0 is never the id of a
    // connected handler.
    gulong watch_ = 0;
};

}  // namespace

// Runs the same conversion through the window and then through the program with the UTM answers
// file, and expects the same bytes from both. On the way it checks that the window is busy at each
// move of the bar and idle afterwards.
TEST_F(Run, SampleChartToUtmTiffMatchesTheCommandLine) {
    vt::TempDir dir;
    // The output name is given without an extension; the run adds ".tif" and writes the full name
    // back into the entry, which is checked below.
    ASSERT_NO_FATAL_FAILURE(choose_utm_tiff(dir.file("gui_out")));
    bool busy = true;
    bool refreshed = false;
    during_run = [&](double f) {
        // One move of the bar without the busy state makes this false for good, since the result
        // is and-ed with what came before.
        busy = busy && busy_now();
        // The Input Info panel may refresh mid-run on its own handle.
        if (f > 0.0 && !refreshed) {
            // Set before activate(), so that a move of the bar arriving while the entry is handled
            // cannot activate it a second time.
            refreshed = true;
            activate(w().input_entry);
        }
    };
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(busy);
    EXPECT_TRUE(refreshed) << "the chart is too small to report progress twice";
    EXPECT_EQ(text_of(w().output_entry), dir.file("gui_out.tif"));
    // Fatal, because front() and back() below are undefined on an empty vector.
    ASSERT_GE(fractions.size(), 2u);
    EXPECT_EQ(fractions.front(), 0.0);
    EXPECT_EQ(fractions.back(), 1.0);
    EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(w().progress_bar)), 1.0);
    const auto shown_boxes = boxes();
    ASSERT_EQ(shown_boxes.size(), 1u);
    EXPECT_EQ(shown_boxes[0].title, "Finished");
    // The size is that of the converted image, 487 x 369. The Input Info panel, refreshed in
    // mid-run, must still give the input chart's own 480,360, as checked below.
    EXPECT_EQ(shown_boxes[0].text, "Processing complete for output file\n " +
                                        dir.file("gui_out.tif") + " \n487 columns x 369 rows\nFolder: " +
                                        dir.path());
    expect_idle();
    EXPECT_NE(info_text().find("Rows,Columns: 480,360"), std::string::npos);

    const vt::RunResult cli =
        vt::run_program({vt::vorenza_bin(), "-t", "-p", vt::source_dir() + "/samples/utm.answers",
                         "-o", dir.file("cli_out.tif"), sample_chart()});
    ASSERT_EQ(cli.status, 0) << cli.err;
    const std::string gui_tif = vt::read_file(dir.file("gui_out.tif"));
    // Two files that both came out empty or cut off would compare equal too, so the size is
    // checked before the contents.
    ASSERT_GT(gui_tif.size(), 1000u);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two whole binary files; the
    // small .tifw files can be shown in full by EXPECT_EQ.
    EXPECT_TRUE(gui_tif == vt::read_file(dir.file("cli_out.tif")));
    EXPECT_EQ(vt::read_file(dir.file("gui_out.tifw")), vt::read_file(dir.file("cli_out.tifw")));
}

TEST_F(Run, CancelFromTheProgressCallback) {
    vt::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(choose_utm_tiff(dir.file("cancelled.tif")));
    during_run = [&](double f) {
        // The hook acts at each zero, and a cancelled run is expected to report two. So the window
        // must still be busy at the second one, and a second click on Cancel must do no harm.
        if (f == 0.0) {
            EXPECT_TRUE(busy_now());
            click(w().cancel_button);
        }
    };
    // A return of 0 does not mean success: cancelled and failed runs give 0 as well. What became
    // of the run is read from its box and its files. 1 is returned when the run stops to ask about
    // replacing files.
    EXPECT_EQ(run(), 0);
    // The loop stopped after the row it was on; mended: the bar then showed
    // 100 %, now it is empty.
    EXPECT_EQ(fractions, (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(w().progress_bar)), 0.0);
    EXPECT_EQ(box_titles(), std::vector<std::string>{"Cancelled"});
    expect_idle();
    EXPECT_FALSE(gui_quit_requested());
    // The run was given the full name "cancelled.tif", so these are the exact names it would have
    // written.
    EXPECT_FALSE(vt::file_exists(dir.file("cancelled.tif"))) << "nothing of the cancelled output";
    EXPECT_FALSE(vt::file_exists(dir.file("cancelled.tifw")));

    // The next run starts with the flag cleared and converts everything.
    close_boxes();
    fractions.clear();
    // With the hook left in place the second run would cancel itself at its first zero.
    during_run = nullptr;
    EXPECT_EQ(run(), 0);
    // The cancelled run gave exactly two values, so more than two shows that this one got past
    // that point.
    EXPECT_GT(fractions.size(), 2u);
    EXPECT_TRUE(vt::file_exists(dir.file("cancelled.tif")));
}

// Mended: nothing asked before quitting mid-run. Quit asks; Continue lets
// the run finish, Stop and Quit cancels it first and keeps the window until
// the loop has returned.
TEST_F(Run, QuitDuringARunAsksThenCancelsFirstAndKeepsTheWindow) {
    vt::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(choose_utm_tiff(dir.file("kept_on.tif")));
    during_run = [&](double f) {
        // A full run passes zero once, at its start, so the question is raised a single time and
        // the later moves of the bar go by.
        if (f != 0.0) return;
        // The question opens while the conversion is still on the stack, and is answered within
        // the same callback before the loop goes on.
        activate(w().menu_quit);
        answer_quit("_Continue");
    };
    EXPECT_EQ(run(), 0);
    EXPECT_FALSE(gui_quit_requested());
    // Only the result box is left, so answering the question with Continue also closed it.
    EXPECT_EQ(box_titles(), std::vector<std::string>{"Finished"});
    EXPECT_TRUE(vt::file_exists(dir.file("kept_on.tif")));
    close_boxes();

    fractions.clear();
    // A new name is needed: kept_on.tif now exists, and a run onto it would stop to ask about
    // replacing it before any conversion started.
    ASSERT_NO_FATAL_FAILURE(choose_utm_tiff(dir.file("quit.tif")));
    during_run = [&](double f) {
        if (f != 0.0) return;
        activate(w().menu_quit);
        answer_quit("_Stop and Quit");
    };
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(fractions, (std::vector<double>{0.0, 0.0}));
    EXPECT_TRUE(gui_quit_requested());
    EXPECT_TRUE(box_titles().empty());  // no "Finished": the program is ending
    // The first run's pair must still be there, untouched by the second run's cancellation.
    // Listing the whole folder also catches leftovers under names the test does not know.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"kept_on.tif", "kept_on.tifw"}))
        << "nothing of the output, not even its temporary";
    // Fatal, because expect_idle() goes on to read the window's widgets. Quitting has only set the
    // request flag so far; the window itself must outlive the run.
    ASSERT_NE(w().main_window, nullptr);
    expect_idle();
}

TEST_F(Run, ClosingTheWindowDuringARunAsksAndWaitsForTheLoop) {
    vt::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(choose_utm_tiff(dir.file("closed.tif")));
    // Takes the return value of the delete-event handlers. TRUE stops GTK's default, which would
    // destroy the window while the conversion still uses its widgets. It lives outside the hook so
    // that it can be checked after the run.
    gboolean kept = FALSE;
    during_run = [&](double f) {
        if (f != 0.0) return;
        // The event is the caller's to free. The emission has finished with it by the time it
        // returns, so it can be freed on the spot.
        GdkEvent* ev = gdk_event_new(GDK_DELETE);
        g_signal_emit_by_name(w().main_window, "delete-event", ev, &kept);
        gdk_event_free(ev);
        answer_quit("_Stop and Quit");
    };
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(kept);
    EXPECT_EQ(fractions, (std::vector<double>{0.0, 0.0}));
    EXPECT_TRUE(gui_quit_requested());
    ASSERT_NE(w().main_window, nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(w().main_window));
}

TEST_F(Run, ProgressOutOfRangeChangesNothing) {
    // 0.25 is neither end of the range, so a clamp would show: 1.5 cut to 1.0 or -0.1 raised to
    // 0.0 would both move the bar away from it.
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(w().progress_bar), 0.25);
    testing::internal::CaptureStderr();
    gui_progress_bar_update(1.5);
    gui_progress_bar_update(-0.1);
    const std::string err = testing::internal::GetCapturedStderr();
    // The whole of stderr is compared, so each call must print its one line, in the order of the
    // calls, and nothing else may be written.
    EXPECT_EQ(err, "n = 1.5, out of range\nn = -0.1, out of range\n");
    EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(w().progress_bar)), 0.25);
}

namespace {

// The one box a run left, after checking there is only one.
Box only_box() {
    const auto shown_boxes = boxes();
    // ASSERT cannot be used in a function that returns a value, so a wrong count is only recorded.
    // With no box at all the caller gets an empty Box to compare, not an index past the end.
    EXPECT_EQ(shown_boxes.size(), 1u);
    return shown_boxes.empty() ? Box{} : shown_boxes[0];
}

}  // namespace

// Mended: a failed run was reported as "Processing complete", after a box
// sending the user to a console window the desktop entry never opens.
TEST_F(Run, AFailedRunSaysWhyInOneBoxAndWritesNothing) {
    vt::TempDir dir;
    const std::string chart = vt::read_file(sample_chart());
    const std::string cut = dir.file("cut.kap");
    // The first half of the sample keeps the start of the file but loses the later rows, so the
    // refusal comes from a row that is not there.
    vt::write_file(cut, chart.substr(0, chart.size() / 2));
    struct Case {
        const char* what;
        // why is a piece of the details to search for, not the whole text. Two of the pieces stop
        // just before the part that depends on the chart, such as the row number after "before row
        // ".
        std::string input, output, zone, why;
    };
    // The first two cases fail at different checks. Zone 01 is on the other side of the globe.
    // Zone 36 has its central meridian at 33 E, 24 degrees from zone 32's 9 E, and is caught by
    // converting the chart's edge there and back.
    const Case cases[] = {
        {"a zone far from the chart", sample_chart(), dir.file("far"), "01 (N, lon -180 - -174)",
         "Is the zone or projection far from the chart?"},
        {"a zone whose transforms do not bring the chart back", sample_chart(), dir.file("far36"),
         "36 (N, lon 30 - 36)",
         "Refusing " + sample_chart() + ": the output system does not bring the chart's edge back "
         "onto the chart (a point of it comes back "},
        {"a chart cut short", cut, dir.file("cut_out"), "32 (N, lon 6 - 12)",
         "Refusing " + cut + ": the file ends before row "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(choose_utm_tiff(c.output));
        // The input and the zone are overwritten after choose_utm_tiff(), which has just put in
        // the sample chart and zone 32.
        gtk_entry_set_text(GTK_ENTRY(w().input_entry), c.input.c_str());
        ASSERT_TRUE(choose(multibox(1)->inputs[0], c.zone));
        EXPECT_EQ(run(), 0);
        const Box b = only_box();
        EXPECT_EQ(b.title, "Conversion failed");
        EXPECT_EQ(b.text, "The conversion failed; no output file was written.");
        EXPECT_EQ(b.buttons, std::vector<std::string>{"_Close"}) << "no folder to open";
        EXPECT_NE(b.details.find(c.why), std::string::npos) << b.details;
        EXPECT_EQ(b.details.find('\r'), std::string::npos) << "no progress lines";
        EXPECT_FALSE(vt::file_exists(c.output + ".tif"));
        expect_idle();
        // only_box() in the next round counts all open boxes, so this round's must go first.
        close_boxes();
    }
}

// Mended: the cancel box said the output "will be incomplete" and a
// "Processing complete" box followed; an earlier file was replaced unasked.
TEST_F(Run, CancelSaysWhatBecameOfTheFile) {
    vt::TempDir dir;
    const std::string out = dir.file("kept.tif");
    // The round without an earlier file has to come first: it leaves the folder empty, while the
    // second leaves kept.tif behind.
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "an earlier file of the name" : "no earlier file");
        // The content need not be a TIFF. The question goes by the name, and the text serves to
        // show afterwards that the file was not touched.
        if (earlier) vt::write_file(out, "earlier\n");
        ASSERT_NO_FATAL_FAILURE(choose_utm_tiff(out));
        during_run = [&](double f) {
            if (f == 0.0) click(w().cancel_button);
        };
        if (earlier) {
            // Run asks before replacing; Cancel there leaves everything.
            EXPECT_EQ(run(), 1);
            Box ask = only_box();
            EXPECT_EQ(ask.title, "Replace Files?");
            EXPECT_EQ(ask.text, "Replace \"kept.tif\"?\nA file of that name is already in " + dir.path() +
                                    ";\nreplacing it overwrites what it holds.");
            EXPECT_EQ(ask.buttons, (std::vector<std::string>{"_Cancel", "_Replace"}));
            EXPECT_TRUE(press_box_button(ask, "_Cancel"));
            EXPECT_TRUE(boxes().empty());
            EXPECT_FALSE(gui_running());
            // The refused question started nothing, so the hook has not fired yet. Asking again
            // must bring up the same question.
            EXPECT_EQ(run(), 1);
            // The conversion is started by this button and not by run(). The hook then cancels it,
            // so the box looked at next is the one for the cancelled run.
            EXPECT_TRUE(press_box_button(only_box(), "_Replace"));
        } else {
            EXPECT_EQ(run(), 0);
        }
        const Box b = only_box();
        EXPECT_EQ(b.title, "Cancelled");
        EXPECT_EQ(b.text, earlier ? "Processing cancelled! No output file was written; the earlier "
                                    "file\n " + out + " \nis left untouched."
                                  : "Processing cancelled! No output file was written.");
        // The whole folder is compared, so a stray .tifw or temporary file would fail this as
        // well.
        EXPECT_EQ(names_in(dir.path()), earlier ? std::vector<std::string>{"kept.tif"}
                                         : std::vector<std::string>{});
        if (earlier) {
            EXPECT_EQ(vt::read_file(out), "earlier\n");
        }
        close_boxes();
    }
}

// Mended: a raw file's size was said only on the console.
TEST_F(Run, FinishedBoxNamesTheSizeAndTheRawLayout) {
    vt::TempDir dir;
    gtk_entry_set_text(GTK_ENTRY(w().input_entry), sample_chart().c_str());
    gtk_entry_set_text(GTK_ENTRY(w().output_entry), dir.file("bytes").c_str());
    ASSERT_TRUE(choose(w().format_combo, "Raw"));
    EXPECT_EQ(run(), 0);
    const Box b = only_box();
    EXPECT_EQ(b.title, "Finished");
    const std::string head = "Processing complete for output file\n " + dir.file("bytes.raw") + " \n";
    // rfind with position 0 matches only at the start, so this is a "begins with" test. It is
    // fatal because the parsing below skips head.size() characters.
    ASSERT_EQ(b.text.rfind(head, 0), 0u) << b.text;
    int cols = 0, rows = 0;
    long long bytes = 0;
    // sscanf returns how many numbers it stored, so 3 means that columns, rows and bytes were all
    // found in that layout.
    ASSERT_EQ(std::sscanf(b.text.c_str() + head.size(), "%d columns x %d rows (%lld bytes)", &cols,
                          &rows, &bytes),
              3)
        << b.text;
    EXPECT_EQ(static_cast<long long>(vt::read_file(dir.file("bytes.raw")).size()), bytes);
    // One byte a pixel with no header and no padding at the row ends. The cast comes before the
    // multiplication, so the product is formed in long long and cannot overflow an int.
    EXPECT_EQ(bytes, static_cast<long long>(cols) * rows);
    EXPECT_NE(b.text.find("\nRaw bytes: one byte a pixel (its colour index), a row of columns "
                          "after another from the top, no header."),
              std::string::npos)
        << b.text;
    // Mended: the box named no folder. It does, and opens it.
    EXPECT_NE(b.text.find("\nFolder: " + dir.path()), std::string::npos) << b.text;
    EXPECT_EQ(b.buttons, (std::vector<std::string>{"_Open Folder", "_Close"}));
    EXPECT_TRUE(press_box_button(b, "_Open Folder"));
    // Needs an absolute path, and returns a string that the caller has to free.
    gchar* uri = g_filename_to_uri(dir.path().c_str(), nullptr, nullptr);
    EXPECT_EQ(launched_uris(), std::vector<std::string>{uri});
    g_free(uri);
    // Opening the folder also closes the box.
    EXPECT_TRUE(boxes().empty());
}

TEST_F(Run, ControlsThatCannotAffectARunAreInsensitiveDuringIt) {
    vt::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(choose_utm_tiff(dir.file("busy")));
    std::vector<std::string> live, dead;
    during_run = [&](double f) {
        // Each control is looked at once, because a full run passes zero once. A second zero would
        // list the names twice and fail the comparison below.
        if (f != 0.0) return;
        const struct {
            const char* name;
            GtkWidget* widget;
        } controls[] = {
            {"input entry", w().input_entry},   {"input Browse", w().input_browse},
            {"output entry", w().output_entry}, {"output Browse", w().output_browse},
            {"Units", w().units_combo},         {"File Format", w().format_combo},
            {"Projection", w().proj_combo},     {"Datum", w().datum_combo},
            {"fit check", w().fit_all_check},   {"UTM zone", multibox(1)->inputs[0]},
            {"Run", w().run_button},            {"File Run", w().menu_run},
            {"Cancel", w().cancel_button},      {"File Quit", w().menu_quit},
            {"Help About", w().menu_about},     {"Find", w().finder_entry},
            {"Suffix", w().suffix_entry},       {"Chart preview", w().preview_area},
        };
        // gtk_widget_is_sensitive() takes the parents into account, so a control counts as dead
        // whether it was disabled itself or through its container. Both lists keep the order of
        // the table.
        for (const auto& c : controls)
            (gtk_widget_is_sensitive(c.widget) ? live : dead).push_back(c.name);
    };
    EXPECT_EQ(run(), 0);
    // Exactly these four may stay live: a control added to the table must be insensitive during a
    // run, or be named here in its table order.
    EXPECT_EQ(live, (std::vector<std::string>{"Cancel", "File Quit", "Help About", "Chart preview"}));
    for (GtkWidget* c : {w().input_entry, w().proj_combo, w().panel->panel_box, w().run_button})
        EXPECT_TRUE(gtk_widget_is_sensitive(c)) << "sensitive again after the run";
}

// Mended: for a catalogue the output entry kept an earlier full path as a
// suffix, its Browse saved a file, and a run where every panel there was
// converted was titled "Conversion failed". The output is a folder (the
// catalogue's, suggested), the suffix has its own entry.
TEST_F(Run, CatalogueConvertsEachPanelAsTheCommandLineNamesThem) {
    vt::TempDir dir;
    // The catalogue names three panels, of which 12345_2 is missing from the folder.
    const std::string bsb = sample_catalogue(dir.path());
    // Starts as a single chart with a full path for output, so that the change to a catalogue has
    // an old file name to replace with the folder.
    ASSERT_NO_FATAL_FAILURE(choose_utm_tiff(dir.file("single.tif")));
    gtk_entry_set_text(GTK_ENTRY(w().input_entry), bsb.c_str());
    // Activating the entry makes the window take in the catalogue; the label, the folder and the
    // suffix are all checked as its effect.
    activate(w().input_entry);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(w().output_label)), "Output folder");
    EXPECT_EQ(text_of(w().output_entry), dir.path());
    EXPECT_TRUE(gtk_widget_is_sensitive(w().suffix_entry));
    // The suggestion is built from the choices made above: UTM, zone 32, N.
    EXPECT_EQ(text_of(w().suffix_entry), "_utm32n");
    gtk_entry_set_text(GTK_ENTRY(w().suffix_entry), "_utm");
    std::vector<std::string> labels;
    during_run = [&](double) {
        const char* text = gtk_progress_bar_get_text(GTK_PROGRESS_BAR(w().progress_bar));
        // The bar moves many times for a panel, so a label is kept only when it differs from the
        // last one. A null text means the bar shows its percentage, and is skipped.
        if (text && (labels.empty() || labels.back() != text)) labels.emplace_back(text);
    };
    EXPECT_EQ(run(), 0);
    // The numbers are places in the catalogue: the missing panel 2 is passed over without a label,
    // and the next is still called 3 of 3.
    EXPECT_EQ(labels, (std::vector<std::string>{"panel 1 of 3", "panel 3 of 3"}));
    EXPECT_EQ(gtk_progress_bar_get_text(GTK_PROGRESS_BAR(w().progress_bar)), nullptr)
        << "the percentage again after the run";
    const Box b = only_box();
    EXPECT_EQ(b.title, "Finished");
    EXPECT_EQ(b.text, "2 of 3 panels converted; the catalogue names a panel that is missing.\n"
                      "Written:\n " +
                          dir.file("12345_1_utm.tif") + " \n487 columns x 369 rows\n " +
                          dir.file("12345_3_utm.tif") + " \n487 columns x 369 rows\nFolder: " + dir.path())
        << b.text;
    EXPECT_NE(b.details.find("Panel 12345_2.KAP named by the K02 record of " + bsb + " is missing"),
              std::string::npos)
        << b.details;
    close_boxes();

    // The command line, given the same catalogue and suffix, writes the same.
    vt::write_file(dir.file("answers"), "_cli\n" + vt::read_file(vt::source_dir() + "/samples/utm.answers"));
    // For a catalogue the answers begin with the suffix, put as "_cli" ahead of the usual UTM
    // answers. Its files then lie beside the window's "_utm" ones in the same folder without
    // replacing them.
    const vt::RunResult cli = vt::run_program({vt::vorenza_bin(), "-t", "-p", dir.file("answers"), bsb});
    // The command line returns 1 for the missing panel although both others are written; the
    // window's run calls the same result "Finished".
    EXPECT_EQ(cli.status, 1) << cli.err;
    for (const char* panel : {"12345_1", "12345_3"}) {
        const std::string gui = vt::read_file(dir.file(std::string(panel) + "_utm.tif"));
        ASSERT_GT(gui.size(), 1000u) << panel;
        EXPECT_TRUE(gui == vt::read_file(dir.file(std::string(panel) + "_cli.tif"))) << panel;
    }

    // Into another folder; a second run asks before replacing its files.
    vt::TempDir out;
    // Only the folder changes; the catalogue, the projection and the "_utm" suffix are still set
    // from the first run.
    gtk_entry_set_text(GTK_ENTRY(w().output_entry), out.path().c_str());
    EXPECT_EQ(run(), 0);
    close_boxes();
    EXPECT_EQ(names_in(out.path()), (std::vector<std::string>{"12345_1_utm.tif", "12345_1_utm.tifw",
                                                               "12345_3_utm.tif", "12345_3_utm.tifw"}));
    EXPECT_EQ(run(), 1);
    const Box ask = only_box();
    EXPECT_EQ(ask.title, "Replace Files?");
    EXPECT_EQ(ask.text, "Replace 2 files in " + out.path() +
                            "?\nFiles of these names are already there; replacing them overwrites them.");
    // Four files are there, but the question counts and lists just the two images, not their .tifw
    // companions.
    EXPECT_EQ(ask.details, out.file("12345_1_utm.tif") + "\n" + out.file("12345_3_utm.tif"));
}
