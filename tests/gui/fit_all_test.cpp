// The check button "fit the grid to all reference points" under Output Info
// and the worst REF residual in Input Info.
#include <cstdio>
#include <string>
#include <vector>

#include "gui/gui_fixture.h"
#include "support/test_support.h"
#include "support/turned_chart.h"

using namespace gt;

namespace {

// A small Mercator chart whose SK is a degree off its true turn, so the
// usual grid misses its REF points by several pixels.
std::string turned_chart(const vt::TempDir& dir) {
    const synth::ChartSpec s = synth::sk_one_degree_off(480, 360);
    const std::string path = dir.file("turned.kap");
    vt::write_file(path, synth::make_turned_chart(s, 30.0).kap);
    return path;
}

// SK a twentieth of a degree off: the header's grid misses by less than a
// pixel, so it is kept unless the fit to all REF points is asked for.
std::string slightly_turned_chart(const vt::TempDir& dir) {
    synth::ChartSpec s = synth::sk_one_degree_off(480, 360);
    s.skew = 30.05;
    const std::string path = dir.file("slightly_turned.kap");
    vt::write_file(path, synth::make_turned_chart(s, 30.0).kap);
    return path;
}

GtkWidget* fit_all_check(GtkWidget* output_info_box) {
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(output_info_box));
    for (GList* c = children; c; c = c->next) {
        GtkWidget* w = GTK_WIDGET(c->data);
        if (GTK_IS_CHECK_BUTTON(w) &&
            std::string(gtk_button_get_label(GTK_BUTTON(w))) == "fit the grid to all reference points")
            found = w;
    }
    g_list_free(children);
    return found;
}

// A user's click: toggles the button.
void toggle(GtkWidget* check) {
    gtk_button_clicked(GTK_BUTTON(check));
    drain();
}

// Leaves the button off for the tests that follow, whatever happens.
struct Unchecked {
    GtkWidget* check;
    ~Unchecked() {
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), FALSE);
    }
};

}  // namespace

TEST_F(Window, FitAllCheckButtonUnderOutputInfoReachesTheConversion) {
    GtkWidget* check = fit_all_check(w().output_info_box);
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check, w().fit_all_check);
    EXPECT_TRUE(shown(check));
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(check))) << "off at start";
    const Unchecked keep_off{check};

    vt::TempDir dir;
    const std::string chart = slightly_turned_chart(dir);
    gtk_entry_set_text(GTK_ENTRY(w().input_entry), chart.c_str());
    ASSERT_TRUE(choose(w().format_combo, "TIFF"));
    ASSERT_TRUE(choose(w().proj_combo, "Universal Transverse Mercator (UTM)"));
    ASSERT_TRUE(choose(multibox(1)->inputs[0], "32 (N, lon 6 - 12)"));

    // Off, then on (clicked as a user would), each against the command line:
    // off is the default grid (here the header's), on is -a's.
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "checked" : "not checked");
        if (on) toggle(check);
        EXPECT_EQ(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(check)), on ? TRUE : FALSE);
        const std::string out = dir.file(on ? "gui_fit" : "gui_plain");
        gtk_entry_set_text(GTK_ENTRY(w().output_entry), out.c_str());
        EXPECT_EQ(run(), 0);
        close_boxes();
        EXPECT_EQ(w().job->opts->grid_fit, on ? GridFit::all : GridFit::best);
        std::vector<std::string> argv{vt::vorenza_bin(), "-t"};
        if (on) argv.push_back("-a");
        const std::string cli_out = dir.file(on ? "cli_fit.tif" : "cli_plain.tif");
        argv.insert(argv.end(), {"-p", vt::source_dir() + "/samples/utm.answers", "-o", cli_out, chart});
        const vt::RunResult cli = vt::run_program(argv);
        ASSERT_EQ(cli.status, 0) << cli.err;
        EXPECT_TRUE(vt::read_file(out + ".tif") == vt::read_file(cli_out));
        EXPECT_EQ(vt::read_file(out + ".tifw"), vt::read_file(cli_out + "w"));
    }
    EXPECT_NE(vt::read_file(dir.file("gui_fit.tifw")), vt::read_file(dir.file("gui_plain.tifw")))
        << "the fitted grid is another grid";
    toggle(check);
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(check)));
}

TEST_F(Window, InputInfoShowsTheWorstReferencePointResidual) {
    vt::TempDir dir;
    const struct {
        std::string chart;
        std::string line;
    } cases[] = {
        // An exact Mercator chart: both grids meet its REF points.
        {sample_chart(), "Worst REF residual [px]: 0.00 (fitted to all: 0.00)\n"},
        // SK a degree off: the usual grid misses by pixels, the fitted one not.
        {turned_chart(dir), "Worst REF residual [px]: "},
    };
    for (const auto& c : cases) {
        gtk_entry_set_text(GTK_ENTRY(w().input_entry), c.chart.c_str());
        activate(w().input_entry);
        const std::string text = info_text();
        const size_t at = text.find(c.line);
        ASSERT_NE(at, std::string::npos) << text;
        if (c.chart == sample_chart()) continue;
        double usual = 0, fitted = -1;
        ASSERT_EQ(std::sscanf(text.c_str() + at, "Worst REF residual [px]: %lf (fitted to all: %lf)",
                              &usual, &fitted),
                  2)
            << text;
        EXPECT_GT(usual, 2.0);
        EXPECT_LT(fitted, 0.05);
    }
}
