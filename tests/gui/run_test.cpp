// Conversions started from the window: a whole run against the command line's
// output, a run cancelled as its bar moves, and quitting mid-run.
#include <algorithm>
#include <functional>

#include "gui/gui_fixture.h"
#include "support/test_support.h"

using namespace gt;

namespace {

// Runs as the bar is moved, before the window lets pending events through.
std::function<void(double)> during_run;
std::vector<double> fractions;

void bar_moved(GObject* bar, GParamSpec*, gpointer) {
    const double fraction = gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(bar));
    fractions.push_back(fraction);
    if (during_run) during_run(fraction);
}

class Run : public Window {
protected:
    void SetUp() override {
        Window::SetUp();
        fractions.clear();
        during_run = nullptr;
        watch_ = g_signal_connect(w().progress_bar, "notify::fraction", G_CALLBACK(bar_moved),
                                  nullptr);
    }
    void TearDown() override {
        during_run = nullptr;
        g_signal_handler_disconnect(w().progress_bar, watch_);
        Window::TearDown();
    }
    // The sample chart to UTM zone 32 as a TIFF.
    void choose_utm_tiff(const std::string& out) {
        gtk_entry_set_text(GTK_ENTRY(w().input_entry), sample_chart().c_str());
        gtk_entry_set_text(GTK_ENTRY(w().output_entry), out.c_str());
        ASSERT_TRUE(choose(w().format_combo, "TIFF"));
        ASSERT_TRUE(choose(w().proj_combo, "Universal Transverse Mercator (UTM)"));
        ASSERT_TRUE(choose(multibox(1)->inputs[0], "32 (N, lon 6 - 12)"));
    }
    bool busy_now() {
        return gui_running() && !gtk_widget_is_sensitive(w().run_button) &&
               !gtk_widget_is_sensitive(w().menu_run) &&
               std::string(gtk_button_get_label(GTK_BUTTON(w().quit_button))) == "Cancel" &&
               cursor() == GDK_WATCH;
    }
    void expect_idle() {
        EXPECT_FALSE(gui_running());
        EXPECT_TRUE(gtk_widget_is_sensitive(w().run_button));
        EXPECT_TRUE(gtk_widget_is_sensitive(w().menu_run));
        EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(w().quit_button)), "Quit");
        EXPECT_EQ(cursor(), GDK_LEFT_PTR);
    }
    gulong watch_ = 0;
};

}  // namespace

TEST_F(Run, SampleChartToUtmTiffMatchesTheCommandLine) {
    vt::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(choose_utm_tiff(dir.file("gui_out")));
    bool busy = true;
    bool refreshed = false;
    during_run = [&](double f) {
        busy = busy && busy_now();
        // The Input Info panel may refresh mid-run on its own handle.
        if (f > 0.0 && !refreshed) {
            refreshed = true;
            activate(w().input_entry);
        }
    };
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(busy);
    EXPECT_TRUE(refreshed) << "the chart is too small to report progress twice";
    EXPECT_EQ(text_of(w().output_entry), dir.file("gui_out.tif"));
    ASSERT_GE(fractions.size(), 2u);
    EXPECT_EQ(fractions.front(), 0.0);
    EXPECT_EQ(fractions.back(), 1.0);
    EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(w().progress_bar)), 1.0);
    const auto shown_boxes = boxes();
    ASSERT_EQ(shown_boxes.size(), 1u);
    EXPECT_EQ(shown_boxes[0].title, "Finished");
    EXPECT_EQ(shown_boxes[0].text,
              "Processing complete for output file\n " + dir.file("gui_out.tif") + " ");
    expect_idle();
    EXPECT_NE(info_text().find("Rows,Columns: 480,360"), std::string::npos);

    const vt::RunResult cli =
        vt::run_program({vt::vorenza_bin(), "-t", "-p", vt::source_dir() + "/samples/utm.answers",
                         "-o", dir.file("cli_out.tif"), sample_chart()});
    ASSERT_EQ(cli.status, 0) << cli.err;
    const std::string gui_tif = vt::read_file(dir.file("gui_out.tif"));
    ASSERT_GT(gui_tif.size(), 1000u);
    EXPECT_TRUE(gui_tif == vt::read_file(dir.file("cli_out.tif")));
    EXPECT_EQ(vt::read_file(dir.file("gui_out.tifw")), vt::read_file(dir.file("cli_out.tifw")));
}

TEST_F(Run, CancelFromTheProgressCallback) {
    vt::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(choose_utm_tiff(dir.file("cancelled.tif")));
    during_run = [&](double f) {
        if (f == 0.0) {
            EXPECT_TRUE(busy_now());
            click(w().quit_button);  // labelled Cancel
        }
    };
    EXPECT_EQ(run(), 0);
    // The loop stopped after the row it was on and reported its end.
    EXPECT_EQ(fractions, (std::vector<double>{0.0, 1.0}));
    const auto shown_boxes = boxes();
    ASSERT_EQ(shown_boxes.size(), 2u);
    std::vector<std::string> texts;
    for (const Box& b : shown_boxes) texts.push_back(b.title + "|" + b.text);
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "|\nProcessing cancelled!\nOutput file will be incomplete!\n"),
              texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "Finished|Processing complete for output file\n " +
                            dir.file("cancelled.tif") + " "),
              texts.end());
    expect_idle();
    EXPECT_FALSE(gui_quit_requested());
    EXPECT_FALSE(vt::file_exists(dir.file("cancelled.tif"))) << "nothing of the cancelled output";
    EXPECT_FALSE(vt::file_exists(dir.file("cancelled.tifw")));

    // The next run starts with the flag cleared and converts everything.
    close_boxes();
    fractions.clear();
    during_run = nullptr;
    EXPECT_EQ(run(), 0);
    EXPECT_GT(fractions.size(), 2u);
    EXPECT_TRUE(vt::file_exists(dir.file("cancelled.tif")));
}

TEST_F(Run, QuitDuringARunCancelsFirstAndKeepsTheWindow) {
    vt::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(choose_utm_tiff(dir.file("quit.tif")));
    during_run = [&](double f) {
        if (f == 0.0) activate(w().menu_quit);
    };
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(fractions, (std::vector<double>{0.0, 1.0}));
    EXPECT_TRUE(gui_quit_requested());
    EXPECT_TRUE(box_titles().empty());  // no "Finished": the program is ending
    ASSERT_NE(w().main_window, nullptr);
    expect_idle();
}

TEST_F(Run, ClosingTheWindowDuringARunWaitsForTheLoop) {
    vt::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(choose_utm_tiff(dir.file("closed.tif")));
    gboolean kept = FALSE;
    during_run = [&](double f) {
        if (f != 0.0) return;
        GdkEvent* ev = gdk_event_new(GDK_DELETE);
        g_signal_emit_by_name(w().main_window, "delete-event", ev, &kept);
        gdk_event_free(ev);
    };
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(kept);
    EXPECT_EQ(fractions, (std::vector<double>{0.0, 1.0}));
    EXPECT_TRUE(gui_quit_requested());
    ASSERT_NE(w().main_window, nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(w().main_window));
}

TEST_F(Run, ProgressOutOfRangeChangesNothing) {
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(w().progress_bar), 0.25);
    testing::internal::CaptureStderr();
    gui_progress_bar_update(1.5);
    gui_progress_bar_update(-0.1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "n = 1.5, out of range\nn = -0.1, out of range\n");
    EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(w().progress_bar)), 0.25);
}
