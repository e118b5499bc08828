// The main window as a user meets it: start-up state, output naming, the Run
// refusals, the help boxes, and starting the program without a display.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "gui/gui_fixture.h"
#include "output/sinks.h"
#include "support/test_support.h"

using namespace gt;

TEST_F(Window, StartUpState) {
    const StartState& st = start_state();
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(w().main_window)),
                 "Quorvel Vorenza - Version 2.0.6 - Drumlane");
    EXPECT_EQ(st.projection, "Geographic");
    EXPECT_FALSE(st.panel_shown);
    EXPECT_EQ(st.units, "Degrees of arc");  // "U.S. Feet" first, switched by Geographic
    EXPECT_EQ(st.datum, "WGS_84");
    EXPECT_EQ(st.format, "BSB (charts)");
    EXPECT_EQ(st.proj_name, "GEOGRAPHIC");
    EXPECT_TRUE(st.run_sensitive);
    EXPECT_TRUE(st.datum_sensitive);
    EXPECT_TRUE(st.logo_shown);
    EXPECT_EQ(st.cursor, GDK_LEFT_PTR);
    EXPECT_EQ(st.boxes, 0u);
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(w().quit_button)), "_Quit");
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(w().run_button)), "  _Run  ");
}

TEST(OutputName, ExtensionRule) {
    struct Case {
        const char* name;
        const char* format;
        const char* want;
    };
    const Case cases[] = {
        {"chart.KAP", "tiff", "chart.tif"},  {"chart.tif", "tiff", "chart.tif"},
        {"chart.TIF", "tiff", "chart.TIF"},  {"chart.old", "kap", "chart.old.kap"},
        {"out", "raw", "out.raw"},           {"dir.v2/out", "tiff", "dir.v2/out.tif"},
        {"a.raw.kap", "raw", "a.raw.raw"},   {"x.kap", "kap", "x.kap"},
    };
    for (const Case& c : cases) {
        const auto got = extendify_filename(c.name, sink_format(c.format));
        ASSERT_TRUE(got.has_value()) << c.name;
        EXPECT_EQ(*got, c.want) << c.name << " with " << c.format;
    }
    EXPECT_FALSE(extendify_filename("chart", sink_format("gif")).has_value());
}

TEST_F(Window, FormatChoiceRewritesTheOutputNameAtOnce) {
    gtk_entry_set_text(GTK_ENTRY(w().output_entry), "a.kap");
    ASSERT_TRUE(choose(w().format_combo, "TIFF"));
    EXPECT_EQ(text_of(w().output_entry), "a.tif");
    ASSERT_TRUE(choose(w().format_combo, "Raw"));
    EXPECT_EQ(text_of(w().output_entry), "a.raw");
    // Enter in the entry applies the rule as well; an empty entry stays empty.
    gtk_entry_set_text(GTK_ENTRY(w().output_entry), "plain");
    activate(w().output_entry);
    EXPECT_EQ(text_of(w().output_entry), "plain.raw");
    gtk_entry_set_text(GTK_ENTRY(w().output_entry), "");
    ASSERT_TRUE(choose(w().format_combo, "TIFF"));
    EXPECT_EQ(text_of(w().output_entry), "");
}

TEST_F(Window, RunRefusalsLeaveTheWindowIdle) {
    vt::TempDir dir;
    const std::string not_chart = dir.file("notes.txt");
    vt::write_file(not_chart, "hello\n");
    struct Case {
        std::string input, output, message;
    };
    const Case cases[] = {
        {"", "out.kap", "The input filename was empty. You must enter an input filename.\n"},
        {not_chart, "out.kap",
         not_chart + " is not a BSB file! Please select\na valid file (usually .kap extension)"},
        {sample_chart(), "", "The output filename was empty. You must enter an output filename\n"},
        {sample_chart(), dir.path(), "The output file is a directory!  It needs to be a file.\n"},
    };
    for (const Case& c : cases) {
        gtk_entry_set_text(GTK_ENTRY(w().input_entry), c.input.c_str());
        gtk_entry_set_text(GTK_ENTRY(w().output_entry), c.output.c_str());
        EXPECT_EQ(run(), 1);
        const auto shown_boxes = boxes();
        ASSERT_EQ(shown_boxes.size(), 1u) << c.message;
        EXPECT_EQ(shown_boxes[0].text, c.message);
        EXPECT_EQ(shown_boxes[0].title, "");
        EXPECT_TRUE(shown_boxes[0].modal);
        EXPECT_EQ(shown_boxes[0].justify, GTK_JUSTIFY_CENTER);
        EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(w().quit_button)), "_Quit");
        EXPECT_TRUE(gtk_widget_is_sensitive(w().run_button));
        close_boxes();
    }
    EXPECT_FALSE(vt::file_exists("out.kap"));
}

TEST_F(Window, DirectoryOutputIsRefusedBeforeThePanelIsRead) {
    vt::TempDir dir;
    ASSERT_TRUE(choose(w().proj_combo, "Mercator"));
    fill(multibox(5), {"999999999", "0", "0", "0"});  // a bad angle, never read
    gtk_entry_set_text(GTK_ENTRY(w().input_entry), sample_chart().c_str());
    gtk_entry_set_text(GTK_ENTRY(w().output_entry), dir.path().c_str());
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(box_titles(), std::vector<std::string>{""});
    EXPECT_EQ(boxes()[0].text, "The output file is a directory!  It needs to be a file.\n");
}

TEST_F(Window, UnitsOfTheWrongKindAreSwitchedAndRefused) {
    vt::TempDir dir;
    gtk_entry_set_text(GTK_ENTRY(w().input_entry), sample_chart().c_str());
    gtk_entry_set_text(GTK_ENTRY(w().output_entry), dir.file("geo").c_str());
    ASSERT_TRUE(choose(w().units_combo, "Meters"));
    EXPECT_EQ(run(), 1);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text,
              "The units must be some type of angle.\nSwitched to decimal degrees, please "
              "check\nthat this is correct and run again.");
    EXPECT_EQ(text_of(w().units_combo), "Degrees of arc");
    EXPECT_FALSE(vt::file_exists(dir.file("geo.kap")));
    close_boxes();

    // The second press runs.
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(box_titles(), std::vector<std::string>{"Finished"});
    EXPECT_TRUE(vt::file_exists(dir.file("geo.kap")));
    close_boxes();

    ASSERT_TRUE(choose(w().proj_combo, "Universal Transverse Mercator (UTM)"));
    EXPECT_EQ(text_of(w().units_combo), "Meters");  // the selection switched it silently
    EXPECT_TRUE(boxes().empty());
    ASSERT_TRUE(choose(w().units_combo, "Radians"));
    EXPECT_EQ(run(), 1);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text,
              "The units must be some type of linear measure.\nSwitched to meters, please "
              "check\nthat this is correct and run again.");
    EXPECT_EQ(text_of(w().units_combo), "Meters");
}

TEST_F(Window, HelpBoxes) {
    struct Case {
        GtkWidget* trigger;
        const char* title;
        const char* text;
        bool modal;
        GtkJustification justify;
    };
    const Case cases[] = {
        {w().menu_formats, "File Formats", kFileFormatsText, true, GTK_JUSTIFY_LEFT},
        {w().menu_state_plane, "State Plane Datums", kStatePlaneText, true, GTK_JUSTIFY_CENTER},
        {w().menu_datums, "Datum Transform Information", kDatumTransformText, false,
         GTK_JUSTIFY_LEFT},
    };
    for (const Case& c : cases) {
        if (GTK_IS_BUTTON(c.trigger)) click(c.trigger);
        else activate(c.trigger);
        const auto shown_boxes = boxes();
        ASSERT_EQ(shown_boxes.size(), 1u) << c.title;
        EXPECT_EQ(shown_boxes[0].title, c.title);
        EXPECT_EQ(shown_boxes[0].text, c.text);
        EXPECT_EQ(shown_boxes[0].modal, c.modal) << c.title;
        close_boxes();
    }
    // The datum box is 300 x 300 and scrolls; its Ok closes only itself.
    activate(w().menu_datums);
    activate(w().menu_formats);
    ASSERT_EQ(boxes().size(), 2u);
    GtkWidget* datum_box = nullptr;
    for (const Box& b : boxes())
        if (b.title == "Datum Transform Information") datum_box = b.window;
    ASSERT_NE(datum_box, nullptr);
    int width = 0, height = 0;
    gtk_widget_get_size_request(datum_box, &width, &height);
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 300);
    // Press its Ok: the last button in the box.
    GtkWidget* vbox = gtk_bin_get_child(GTK_BIN(datum_box));
    GList* kids = gtk_container_get_children(GTK_CONTAINER(vbox));
    GtkWidget* ok = GTK_WIDGET(g_list_last(kids)->data);
    g_list_free(kids);
    ASSERT_STREQ(gtk_button_get_label(GTK_BUTTON(ok)), "Ok");
    click(ok);
    EXPECT_EQ(box_titles(), std::vector<std::string>{"File Formats"});
    EXPECT_TRUE(shown(w().main_window));
}

TEST_F(Window, MessageBoxKeepsATrailingLineEnd) {
    error_box("two lines\n");
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "two lines\n");
}

TEST(NoDisplay, OneLineAndStatusOne) {
    // The child inherits the environment; the test process's own display is
    // restored afterwards.
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    const vt::RunResult r = vt::run_program({vt::vorenza_bin()});
    if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("needs an X display"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("-h"), std::string::npos);
    EXPECT_EQ(r.out, "") << "the banner is for --help, --version and questions";
}

namespace {

GtkWidget* ok_button(GtkWidget* selector) {
    return gtk_dialog_get_widget_for_response(GTK_DIALOG(selector), GTK_RESPONSE_ACCEPT);
}

// Sets the selector's file as a user's pick does, waiting for the folder load.
void pick(GtkWidget* selector, const std::string& path) {
    if (gtk_file_chooser_get_action(GTK_FILE_CHOOSER(selector)) == GTK_FILE_CHOOSER_ACTION_SAVE) {
        const size_t slash = path.rfind('/');
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(selector),
                                            path.substr(0, slash).c_str());
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(selector),
                                          path.substr(slash + 1).c_str());
    } else {
        gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(selector), path.c_str());
    }
    for (int i = 0; i < 2000; ++i) {
        drain();
        gchar* now = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(selector));
        const bool done = now && path == now;
        g_free(now);
        if (done) return;
        g_usleep(5000);
    }
}

}  // namespace

TEST_F(Window, FileSelectors) {
#if defined(__SANITIZE_ADDRESS__)
    // GTK's file chooser keeps its folder model (sort keys, file infos) with
    // no pointer to it at exit; the leak report would be GTK's, not ours.
    GTEST_SKIP() << "the file chooser's folder model is GTK's own leak";
#endif
    click(w().input_browse);
    EXPECT_TRUE(gtk_widget_get_visible(w().input_selector));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(w().input_selector)), "Select input file to use");
    // Picking a chart fills the entry and the Input Info panel in one click.
    pick(w().input_selector, sample_chart());
    click(ok_button(w().input_selector));
    EXPECT_FALSE(gtk_widget_get_visible(w().input_selector));
    EXPECT_EQ(text_of(w().input_entry), sample_chart());
    EXPECT_NE(info_text().find("Rows,Columns: 480,360"), std::string::npos) << info_text();

    vt::TempDir dir;
    ASSERT_TRUE(choose(w().format_combo, "TIFF"));
    click(w().output_browse);
    EXPECT_TRUE(gtk_widget_get_visible(w().output_selector));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(w().output_selector)), "Select output file name");
    pick(w().output_selector, dir.file("picked.kap"));
    click(ok_button(w().output_selector));
    EXPECT_EQ(text_of(w().output_entry), dir.file("picked.tif"));
    EXPECT_TRUE(boxes().empty());

    // A directory: the box, and the name stays for Run to refuse again.
    click(w().output_browse);
    pick(w().output_selector, dir.path());
    click(ok_button(w().output_selector));
    EXPECT_EQ(text_of(w().output_entry), dir.path());
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].title, "ERROR - Directory specified");
    EXPECT_EQ(boxes()[0].text, "The output file must be a file, not a directory.");
}

// A typed datum in no list reaches the job as code -1; an output the loop
// cannot open makes it fail, and the failure box says so.
TEST_F(Window, TypedDatumAndFailedRunAreShown) {
    vt::TempDir dir;
    gtk_entry_set_text(GTK_ENTRY(w().input_entry), sample_chart().c_str());
    gtk_entry_set_text(GTK_ENTRY(w().output_entry), dir.file("no/such/dir/out").c_str());
    ASSERT_TRUE(choose(w().proj_combo, "Universal Transverse Mercator (UTM)"));
    ASSERT_TRUE(choose(multibox(1)->inputs[0], "32 (N, lon 6 - 12)"));
    type_into(w().datum_combo, "Atlantis_1900");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(proj().datum, -1);
    EXPECT_EQ(proj().datum_name, "Atlantis_1900");
    EXPECT_EQ(box_titles(), std::vector<std::string>{"Conversion failed"});
    EXPECT_TRUE(gtk_widget_is_sensitive(w().run_button));
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(w().quit_button)), "_Quit");
}

namespace {

// The chooser's file or folder once it has loaded; "" while it has none.
std::string chooser_path(GtkWidget* chooser, bool folder) {
    std::string path;
    for (int i = 0; i < 400 && path.empty(); ++i) {
        drain();
        GtkFileChooser* c = GTK_FILE_CHOOSER(chooser);
        gchar* now = folder ? gtk_file_chooser_get_current_folder(c) : gtk_file_chooser_get_filename(c);
        if (now) path = now;
        g_free(now);
        if (path.empty()) g_usleep(5000);
    }
    return path;
}

}  // namespace

TEST_F(Window, ChoosersStartFromTheNamesInTheEntries) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the file chooser's folder model is GTK's own leak";
#endif
    vt::TempDir dir;
    // Ctrl+O opens the input chooser on the chart named, with its filters.
    gtk_entry_set_text(GTK_ENTRY(w().input_entry), sample_chart().c_str());
    press(w().main_window, GDK_KEY_o, GDK_CONTROL_MASK);
    ASSERT_TRUE(gtk_widget_get_visible(w().input_selector));
    EXPECT_EQ(chooser_path(w().input_selector, false), sample_chart());
    GtkFileChooser* in = GTK_FILE_CHOOSER(w().input_selector);
    std::vector<std::string> filters;
    GSList* list = gtk_file_chooser_list_filters(in);
    for (GSList* f = list; f; f = f->next)
        filters.emplace_back(gtk_file_filter_get_name(GTK_FILE_FILTER(f->data)));
    g_slist_free(list);
    EXPECT_EQ(filters, (std::vector<std::string>{"Charts and catalogues (*.kap, *.bsb)",
                                                 "Charts (*.kap)", "Catalogues (*.bsb)",
                                                 "All files"}));
    const struct {
        const char* name;
        bool shown;
    } names[] = {{"a.kap", true}, {"A.KAP", true}, {"12345.BSB", true}, {"x.bsb", true},
                 {"notes.txt", false}};
    GtkFileFilter* first = gtk_file_chooser_get_filter(in);
    for (const auto& n : names) {
        GtkFileFilterInfo info{};
        info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
        info.display_name = n.name;
        EXPECT_EQ(gtk_file_filter_filter(first, &info) != FALSE, n.shown) << n.name;
    }
    gtk_widget_hide(w().input_selector);

    // The output chooser starts from the output name, in its folder.
    gtk_entry_set_text(GTK_ENTRY(w().output_entry), dir.file("chosen.kap").c_str());
    click(w().output_browse);
    EXPECT_EQ(chooser_path(w().output_selector, true), dir.path());
    gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(w().output_selector));
    EXPECT_STREQ(name, "chosen.kap");
    g_free(name);
    gtk_widget_hide(w().output_selector);
}

namespace {

void settle_at(int width, int height) {
    GtkWidget* win = gui_widgets().main_window;
    gtk_window_resize(GTK_WINDOW(win), width, height);
    for (int i = 0; i < 200; ++i) {
        drain();
        g_usleep(5000);
        if (i > 20 && (width == 1 || (gtk_widget_get_allocated_width(win) == width &&
                                      gtk_widget_get_allocated_height(win) == height)))
            break;
    }
}

GtkWidget* menu_bar() {
    GtkWidget* top = gtk_bin_get_child(GTK_BIN(gui_widgets().main_window));
    GList* kids = gtk_container_get_children(GTK_CONTAINER(top));
    GtkWidget* bar = GTK_WIDGET(kids->data);
    g_list_free(kids);
    return GTK_IS_MENU_BAR(bar) ? bar : nullptr;
}

}  // namespace

// Mended: the menu bar took the spare height of a larger window.
TEST_F(Window, TheFramesTakeTheSpareRoomNotTheMenuBar) {
    GtkWidget* bar = menu_bar();
    ASSERT_NE(bar, nullptr);
    GtkWidget* info = gtk_widget_get_parent(w().info_text);
    settle_at(1, 1);
    const int bar_height = gtk_widget_get_allocated_height(bar);
    const int info_height = gtk_widget_get_allocated_height(info);
    const int info_width = gtk_widget_get_allocated_width(info);

    settle_at(1200, 950);
    EXPECT_EQ(gtk_widget_get_allocated_height(w().main_window), 950);
    EXPECT_LE(gtk_widget_get_allocated_height(bar), bar_height);
    EXPECT_GT(gtk_widget_get_allocated_height(info), info_height + 200);
    EXPECT_GT(gtk_widget_get_allocated_width(info), info_width);

    // A tall panel, then none: the room it leaves goes to the frames too.
    settle_at(1, 1);
    ASSERT_TRUE(choose(w().proj_combo, "Lambert Conformal Conic"));
    settle_at(1, 1);
    for (const char* then : {"Specials (new state defined)", "Geographic"}) {
        ASSERT_TRUE(choose(w().proj_combo, then));
        settle_at(gtk_widget_get_allocated_width(w().main_window),
                  gtk_widget_get_allocated_height(w().main_window));
        EXPECT_LE(gtk_widget_get_allocated_height(bar), bar_height) << then;
    }
    settle_at(1, 1);
}

// Mended: placeholder addresses, "by the / the ..." and the author twice.
TEST_F(Window, AboutBoxNamesTheProgramAndItsLicence) {
    for (GtkWidget* trigger : {w().menu_about, w().logo_button}) {
        if (GTK_IS_BUTTON(trigger)) click(trigger);
        else activate(trigger);
        const auto shown_boxes = boxes();
        ASSERT_EQ(shown_boxes.size(), 1u);
        ASSERT_TRUE(GTK_IS_ABOUT_DIALOG(shown_boxes[0].window));
        GtkAboutDialog* about = GTK_ABOUT_DIALOG(shown_boxes[0].window);
        EXPECT_STREQ(gtk_about_dialog_get_program_name(about), "Vorenza");
        EXPECT_STREQ(gtk_about_dialog_get_version(about), "2.0.6");
        EXPECT_STREQ(gtk_about_dialog_get_comments(about),
                     "Changes the map projection of raster nautical charts (BSB/KAP).");
        EXPECT_EQ(std::string(gtk_about_dialog_get_license(about)),
                  vt::read_file(vt::source_dir() + "/LICENSE"));
        EXPECT_STREQ(gtk_about_dialog_get_copyright(about), "Copyright (c) 2026 The Vorenza project");
        EXPECT_EQ(gtk_about_dialog_get_website(about), nullptr);
        EXPECT_EQ(gtk_about_dialog_get_authors(about), nullptr);
        EXPECT_NE(gtk_about_dialog_get_logo(about), nullptr);
        close_boxes();
    }
}
