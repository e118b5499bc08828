// The main window as a user meets it: start-up state, output naming, the Run
// refusals, the help boxes, and starting the program without a display.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "gui/gui_fixture.h"
#include "output/sinks.h"
#include "support/test_support.h"

using namespace gt;

// The choices are compared through the record that start_state() returns, while titles, button
// labels and the header bar's children are read from the live widgets through w(). A change to a
// default therefore has to show in that record to be noticed here.
TEST_F(Window, StartUpState) {
    const StartState& st = start_state();
    // The header bar's title is the window's.
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(w().main_window)), "Vorenza");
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
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(w().cancel_button)), "_Cancel");
    // Cancel starts insensitive while Run starts sensitive. The refusal test further down expects
    // this same pair again after a Run that was turned down.
    EXPECT_FALSE(gtk_widget_is_sensitive(w().cancel_button)) << "nothing to cancel";
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(w().run_button)), "_Run");
    EXPECT_EQ(gtk_window_get_titlebar(GTK_WINDOW(w().main_window)), w().header_bar);
    EXPECT_STREQ(gtk_header_bar_get_title(GTK_HEADER_BAR(w().header_bar)), "Vorenza");
    EXPECT_TRUE(gtk_style_context_has_class(gtk_widget_get_style_context(w().run_button),
                                            "suggested-action"));
    EXPECT_EQ(gtk_widget_get_parent(w().run_button), w().header_bar);
}

// A plain TEST, since the rule is a function of a name and a sink format and needs no window.
TEST(OutputName, ExtensionRule) {
    struct Case {
        const char* name;
        const char* format;
        const char* want;
    };
    // A known chart or image suffix is replaced, whatever its case: "chart.KAP" with tiff gives
    // "chart.tif". A suffix that already fits the format is left as typed, so "chart.TIF" keeps
    // its capitals. An unknown one such as ".old" is taken as part of the name and the extension
    // is added after it. Only the last suffix counts ("a.raw.kap" gives "a.raw.raw"), and a dot in
    // a folder name, as in "dir.v2/out", is no suffix at all.
    const Case cases[] = {
        {"chart.KAP", "tiff", "chart.tif"},  {"chart.tif", "tiff", "chart.tif"},
        {"chart.TIF", "tiff", "chart.TIF"},  {"chart.old", "kap", "chart.old.kap"},
        {"out", "raw", "out.raw"},           {"dir.v2/out", "tiff", "dir.v2/out.tif"},
        {"a.raw.kap", "raw", "a.raw.raw"},   {"x.kap", "kap", "x.kap"},
    };
    for (const Case& c : cases) {
        const auto got = extendify_filename(c.name, sink_format(c.format));
        // Fatal on purpose: the next line dereferences the optional, which must not happen when it
        // is empty.
        ASSERT_TRUE(got.has_value()) << c.name;
        EXPECT_EQ(*got, c.want) << c.name << " with " << c.format;
    }
    // With a format name that has no sink the answer is an empty optional, not the bare name, so a
    // caller has to test the result before using it.
    EXPECT_FALSE(extendify_filename("chart", sink_format("gif")).has_value());
}

// The choices build on one another: "a.kap" becomes "a.tif" with TIFF, and that result becomes
// "a.raw" with Raw. If the old extension were kept at either step, the name would grow to
// something like "a.tif.raw".
TEST_F(Window, FormatChoiceRewritesTheOutputNameAtOnce) {
    gtk_entry_set_text(GTK_ENTRY(w().output_entry), "a.kap");
    ASSERT_TRUE(choose(w().format_combo, "TIFF"));
    EXPECT_EQ(text_of(w().output_entry), "a.tif");
    ASSERT_TRUE(choose(w().format_combo, "Raw"));
    EXPECT_EQ(text_of(w().output_entry), "a.raw");
    // Enter in the entry applies the rule as well; an empty entry stays empty.
    gtk_entry_set_text(GTK_ENTRY(w().output_entry), "plain");
    // Setting the text from code does not emit the entry's "activate" signal, so Enter has to be
    // imitated for the rule to run on "plain".
    activate(w().output_entry);
    EXPECT_EQ(text_of(w().output_entry), "plain.raw");
    // The rule applied blindly to an empty name would leave a file called just ".tif"; the entry
    // has to stay empty, so that Run can still refuse it as an empty filename.
    gtk_entry_set_text(GTK_ENTRY(w().output_entry), "");
    ASSERT_TRUE(choose(w().format_combo, "TIFF"));
    EXPECT_EQ(text_of(w().output_entry), "");
}

// Mended: a missing file was "not a BSB file!", and a missing folder got
// the box of any failed run, padded with log lines.
TEST_F(Window, RunRefusalsLeaveTheWindowIdle) {
    vt::TempDir dir;
    const std::string not_chart = dir.file("notes.txt");
    // The file exists and has content, so the refusal has to come from what is in it and not from
    // a failed open. The name "gone.kap" below is the opposite case: a chart's extension, but no
    // file was created.
    vt::write_file(not_chart, "hello\n");
    const std::string missing = dir.file("gone.kap");
    // The title has a default member value, so a row that gives three strings expects "Cannot
    // Run", and a row with a fourth string overrides it.
    struct Case {
        std::string input, output, message, title = "Cannot Run";
    };
    // The first three rows have a bad input with an ordinary output name; the others have the good
    // sample chart with a bad output. With one fault in a row, the box can be traced to that
    // fault. The message texts are compared whole, line ends included, so a change of wording in
    // the program has to be made here too.
    std::vector<Case> cases = {
        {"", "out.kap", "The input filename was empty. You must enter an input filename.\n"},
        {not_chart, "out.kap",
         not_chart + " is not a BSB file! Please select\na valid file (usually .kap extension)"},
        {missing, "out.kap",
         "There is no file or folder named\n" + missing +
             "\nChoose a chart (.kap), a catalogue (.bsb) or a folder of charts."},
        {sample_chart(), "", "The output filename was empty. You must enter an output filename\n"},
        {sample_chart(), dir.path(), "The output file is a directory!  It needs to be a file.\n"},
        {sample_chart(), dir.file("no/such/out.kap"),
         "The folder " + dir.file("no/such") +
             " does not exist.\nChoose another output folder, or make this one first.",
         "Cannot Write There"},
    };
    // A folder the user may not write in (root may write anywhere).
    const std::string locked = dir.file("locked");
    std::filesystem::create_directory(locked);
    // permissions() replaces the mode by default, so the folder is left readable and searchable
    // but not writable. It can still be found and entered, which keeps this case apart from the
    // missing folder above it.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // The row is added at run time because permission bits do not hold root back: run as root, the
    // output would be accepted and the row would fail. The effective user is asked for, as that is
    // the one file access is judged by.
    if (geteuid() != 0)
        cases.push_back({sample_chart(), locked + "/out.kap",
                         "The folder " + locked + " cannot be written in.\nChoose a folder you may write in.",
                         "Cannot Write There"});
    // Both entries are set afresh in each round, so nothing typed for one row can influence the
    // next.
    for (const Case& c : cases) {
        gtk_entry_set_text(GTK_ENTRY(w().input_entry), c.input.c_str());
        gtk_entry_set_text(GTK_ENTRY(w().output_entry), c.output.c_str());
        // run() gives 1 for a refused run; the units test below shows 0 for one that finished.
        EXPECT_EQ(run(), 1);
        const auto shown_boxes = boxes();
        // Stops the test when the count is wrong, since the lines below index the first box.
        ASSERT_EQ(shown_boxes.size(), 1u) << c.message;
        EXPECT_EQ(shown_boxes[0].text, c.message);
        EXPECT_EQ(shown_boxes[0].title, c.title);
        EXPECT_EQ(shown_boxes[0].buttons, std::vector<std::string>{"_Close"});
        EXPECT_TRUE(shown_boxes[0].modal);
        EXPECT_EQ(shown_boxes[0].justify, GTK_JUSTIFY_CENTER);
        // Checked while the box is still open: the refusal must not have put the window into its
        // running state, in which these two would be the other way round.
        EXPECT_FALSE(gtk_widget_is_sensitive(w().cancel_button));
        EXPECT_TRUE(gtk_widget_is_sensitive(w().run_button));
        // The next round expects exactly one box, so this one has to be gone before it begins.
        close_boxes();
    }
    // The rows with a bad input name their output "out.kap" without a folder. Such a name could be
    // resolved against the current directory or against the folder of the sample chart, so both
    // places are checked for a file left by a refused run.
    EXPECT_FALSE(vt::file_exists("out.kap"));
    EXPECT_FALSE(vt::file_exists(vt::source_dir() + "/samples/out.kap"));
}

// Two faults are set up at once, a directory as the output and an impossible angle in the
// projection's panel. Whichever is checked first decides the box, so the test pins the order of
// the checks within Run.
TEST_F(Window, DirectoryOutputIsRefusedBeforeThePanelIsRead) {
    vt::TempDir dir;
    ASSERT_TRUE(choose(w().proj_combo, "Mercator"));
    // Were the panel read first, this value would bring up its own complaint in place of the one
    // about the directory.
    fill(multibox(5), {"999999999", "0", "0", "0"});  // a bad angle, never read
    gtk_entry_set_text(GTK_ENTRY(w().input_entry), sample_chart().c_str());
    gtk_entry_set_text(GTK_ENTRY(w().output_entry), dir.path().c_str());
    EXPECT_EQ(run(), 1);
    // Comparing the whole list of titles also proves that no second box, about the angle, was
    // opened behind the first.
    EXPECT_EQ(box_titles(), std::vector<std::string>{"Cannot Run"});
    EXPECT_EQ(boxes()[0].text, "The output file is a directory!  It needs to be a file.\n");
}

// Walks the units rule in both directions: a linear unit with Geographic, then an angle with UTM.
// In both, Run refuses once, puts a fitting unit in the list and leaves it to the user to press
// Run again.
TEST_F(Window, UnitsOfTheWrongKindAreSwitchedAndRefused) {
    vt::TempDir dir;
    gtk_entry_set_text(GTK_ENTRY(w().input_entry), sample_chart().c_str());
    // The name has no extension. The run adds the one of the BSB format, which is why the file
    // looked for below is "geo.kap".
    gtk_entry_set_text(GTK_ENTRY(w().output_entry), dir.file("geo").c_str());
    // No projection is chosen first: this half relies on Geographic, the one in force at start-up.
    ASSERT_TRUE(choose(w().units_combo, "Meters"));
    EXPECT_EQ(run(), 1);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text,
              "The units must be some type of angle.\nSwitched to decimal degrees, please "
              "check\nthat this is correct and run again.");
    // The corrected unit stays in the list after the refusal, so the second press succeeds without
    // another choice.
    EXPECT_EQ(text_of(w().units_combo), "Degrees of arc");
    // The refusal must come before anything is written, even though the units have by then been
    // put right.
    EXPECT_FALSE(vt::file_exists(dir.file("geo.kap")));
    close_boxes();

    // The second press runs.
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(box_titles(), std::vector<std::string>{"Finished"});
    EXPECT_TRUE(vt::file_exists(dir.file("geo.kap")));
    close_boxes();

    ASSERT_TRUE(choose(w().proj_combo, "Universal Transverse Mercator (UTM)"));
    // Choosing a projection adjusts the units without a box, unlike Run, which corrects them and
    // explains. The box is kept for a unit the user picked after the projection, as "Radians" is
    // just below.
    EXPECT_EQ(text_of(w().units_combo), "Meters");  // the selection switched it silently
    EXPECT_TRUE(boxes().empty());
    ASSERT_TRUE(choose(w().units_combo, "Radians"));
    // Choosing the wrong unit was accepted in silence; the mismatch comes to light when Run is
    // pressed.
    EXPECT_EQ(run(), 1);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text,
              "The units must be some type of linear measure.\nSwitched to meters, please "
              "check\nthat this is correct and run again.");
    EXPECT_EQ(text_of(w().units_combo), "Meters");
}

// The table drives the common checks. The datum text is the one box that is not modal, so it can
// stay open beside the window while the user works.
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
        // The triggers may be buttons or menu entries, and the two are set off in different ways;
        // the kind of widget decides, so the table need not say.
        if (GTK_IS_BUTTON(c.trigger)) click(c.trigger);
        else activate(c.trigger);
        const auto shown_boxes = boxes();
        ASSERT_EQ(shown_boxes.size(), 1u) << c.title;
        EXPECT_EQ(shown_boxes[0].title, c.title);
        EXPECT_EQ(shown_boxes[0].text, c.text);
        EXPECT_EQ(shown_boxes[0].modal, c.modal) << c.title;
        // Without this the next trigger would leave two boxes open and the count of one would
        // fail.
        close_boxes();
    }
    // The datum box is 300 x 300 and scrolls; its Close closes only itself.
    activate(w().menu_datums);
    // Opened second, so that a modal box is up as well when the datum box is closed. This shows
    // that closing one box does not take the other with it.
    activate(w().menu_formats);
    ASSERT_EQ(boxes().size(), 2u);
    Box datum_box;
    // The box is found by its title because the order in which boxes() lists them is not something
    // to rely on.
    for (const Box& b : boxes())
        if (b.title == "Datum Transform Information") datum_box = b;
    // If no title matched there is no window to measure or close, so the test stops here.
    ASSERT_NE(datum_box.window, nullptr);
    int width = 0, height = 0;
    // The size request is the minimum that the program asked for, not the size the box was given
    // on screen, so the figures do not depend on the window manager.
    gtk_widget_get_size_request(datum_box.window, &width, &height);
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 300);
    EXPECT_EQ(datum_box.buttons, std::vector<std::string>{"_Close"});
    ASSERT_TRUE(press_box_button(datum_box, "_Close"));
    // The File Formats box is still there, and the main window checked next has not been closed
    // along with its child.
    EXPECT_EQ(box_titles(), std::vector<std::string>{"File Formats"});
    EXPECT_TRUE(shown(w().main_window));
}

// Several refusal messages end in a line end and are compared exactly above. That works only if
// the box stores its text untrimmed, which is pinned here without going through Run.
TEST_F(Window, MessageBoxKeepsATrailingLineEnd) {
    error_box("two lines\n");
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "two lines\n");
}

TEST(NoDisplay, OneLineAndStatusOne) {
    // The child inherits the environment; the test process's own display is
    // restored afterwards.
    const char* display = std::getenv("DISPLAY");
    // Copied into a string because the pointer from getenv may no longer be valid once the
    // variable is unset.
    const std::string saved = display ? display : "";
    // Both variables go, since GTK can open a display through X or through Wayland; with one left
    // in place the program might start normally and the test would wait on a window.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    const vt::RunResult r = vt::run_program({vt::vorenza_bin()});
    // An empty copy means there was no display name to put back, and the variable stays unset.
    if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
    EXPECT_EQ(r.status, 1);
    // Counting line ends checks two things: the message is a single line, and that line is
    // finished with a line end.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("needs an X display"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("-h"), std::string::npos);
    EXPECT_EQ(r.out, "") << "the banner is for --help, --version and questions";
}

namespace {

// Finds the confirming button by its response and not by its label, so the label itself can be
// tested.
GtkWidget* ok_button(GtkWidget* selector) {
    return gtk_dialog_get_widget_for_response(GTK_DIALOG(selector), GTK_RESPONSE_ACCEPT);
}

// Sets the selector's file as a user's pick does, waiting for the folder load.
void pick(GtkWidget* selector, const std::string& path) {
    // A save chooser may name a file that does not exist yet, and setting a full filename is meant
    // for existing files. Folder and name are therefore given separately, as if the user had gone
    // to the folder and typed the name.
    if (gtk_file_chooser_get_action(GTK_FILE_CHOOSER(selector)) == GTK_FILE_CHOOSER_ACTION_SAVE) {
        // The path must contain a slash. "/tmp/x/picked.kap" is split into the folder "/tmp/x" and
        // the name "picked.kap". When a directory is passed, its own last part becomes the typed
        // name.
        const size_t slash = path.rfind('/');
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(selector),
                                            path.substr(0, slash).c_str());
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(selector),
                                          path.substr(slash + 1).c_str());
    } else {
        gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(selector), path.c_str());
    }
    // The chooser loads its folder in the background and reports the new name some time later.
    // Pending events are handled and the name is asked for again, up to 2000 times with 5 ms
    // between, about ten seconds. Running out is not reported here; the caller's own checks then
    // fail.
    for (int i = 0; i < 2000; ++i) {
        drain();
        gchar* now = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(selector));
        // The name is null until the chooser has a file, and a std::string must not be compared
        // with a null pointer.
        const bool done = now && path == now;
        g_free(now);
        if (done) return;
        g_usleep(5000);
    }
}

}  // namespace

// Follows a user through the choosers: open a chart, save under a new name, then pick a directory
// as the output by mistake. The parts run in sequence and share the window's entries.
TEST_F(Window, FileSelectors) {
#if defined(__SANITIZE_ADDRESS__)
    // GTK's file chooser keeps its folder model (sort keys, file infos) with
    // no pointer to it at exit; the leak report would be GTK's, not ours.
    GTEST_SKIP() << "the file chooser's folder model is GTK's own leak";
#endif
    click(w().input_browse);
    // Mended: the choosers said "OK".
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(ok_button(w().input_selector))), "_Open");
    // One click on the input's browse button came before this, yet the labels of all three
    // choosers can be read, so they exist without having been opened.
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(ok_button(w().output_selector))), "_Save");
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(ok_button(w().folder_selector))), "_Select");
    EXPECT_TRUE(gtk_widget_get_visible(w().input_selector));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(w().input_selector)), "Open a Chart");
    // Picking a chart fills the entry and the Input Info panel in one click.
    pick(w().input_selector, sample_chart());
    click(ok_button(w().input_selector));
    // The chooser is hidden, not destroyed, so the same widget can be shown again, as the output
    // chooser is further down.
    EXPECT_FALSE(gtk_widget_get_visible(w().input_selector));
    EXPECT_EQ(text_of(w().input_entry), sample_chart());
    EXPECT_NE(info_text().find("Rows,Columns: 480,360"), std::string::npos) << info_text();

    vt::TempDir dir;
    // Chosen before the name is picked, so that "picked.kap" has an extension the rule must
    // change: the entry ends up with "picked.tif".
    ASSERT_TRUE(choose(w().format_combo, "TIFF"));
    click(w().output_browse);
    EXPECT_TRUE(gtk_widget_get_visible(w().output_selector));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(w().output_selector)), "Save the Output As");
    pick(w().output_selector, dir.file("picked.kap"));
    click(ok_button(w().output_selector));
    EXPECT_EQ(text_of(w().output_entry), dir.file("picked.tif"));
    EXPECT_TRUE(boxes().empty());

    // A directory: the box, and the name stays for Run to refuse again.
    click(w().output_browse);
    // The path is split at its last slash, so the chooser stands in the parent folder with the
    // directory's own name typed as the file name.
    pick(w().output_selector, dir.path());
    click(ok_button(w().output_selector));
    // No extension was added to the directory's name, so the entry still points at the directory.
    EXPECT_EQ(text_of(w().output_entry), dir.path());
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].title, "ERROR - Directory specified");
    EXPECT_EQ(boxes()[0].text, "The output file must be a file, not a directory.");
}

// Mended: "Banana projection" stayed on screen while the last real choice
// was used, and "Banana datum" went into the output's header. No list has
// an entry to type into, and each is one Tab stop.
TEST_F(Window, TheListsTakeNoTypedText) {
    ASSERT_TRUE(choose(w().proj_combo, "State Plane Coordinates"));
    ASSERT_TRUE(choose(w().proj_combo, "Specials (new state defined)"));
    // UTM comes last, so it is the projection in force for the checks at the end of the test.
    ASSERT_TRUE(choose(w().proj_combo, "Universal Transverse Mercator (UTM)"));
    std::vector<GtkWidget*> lists{w().proj_combo, w().datum_combo, w().units_combo, w().format_combo,
                                  w().tile_format_combo, multibox(1)->inputs[0], multibox(32)->inputs[0]};
    // The members of this radio set each carry a list of their own, which has to obey the same
    // rule as the lists named above.
    for (QmbBox* member : radio_set(2)->boxes) lists.push_back(member->inputs[0]);
    for (GtkWidget* list : lists) {
        EXPECT_FALSE(gtk_combo_box_get_has_entry(GTK_COMBO_BOX(list)));
        // Looks at the child widget as well as at the property. A list with no child passes, since
        // the null test comes before the type test.
        EXPECT_EQ(gtk_bin_get_child(GTK_BIN(list)) != nullptr && GTK_IS_ENTRY(gtk_bin_get_child(GTK_BIN(list))),
                  false);
    }
    // Typing at a list changes nothing; no text outside the list is taken.
    const std::string datum = text_of(w().datum_combo);
    // Key presses are sent to the main window, which passes them to the focused widget; without
    // the focus on the list the typing would test nothing.
    gtk_widget_grab_focus(w().datum_combo);
    for (guint key : {GDK_KEY_B, GDK_KEY_a, GDK_KEY_n, GDK_KEY_a, GDK_KEY_n, GDK_KEY_a})
        press(w().main_window, key);
    EXPECT_EQ(text_of(w().datum_combo), datum);
    // combo_set_text returns false for a text the list does not hold, and the two comparisons that
    // follow show the old choice still standing.
    EXPECT_FALSE(combo_set_text(w().datum_combo, "Banana datum"));
    EXPECT_FALSE(combo_set_text(w().proj_combo, "Banana projection"));
    EXPECT_EQ(text_of(w().datum_combo), datum);
    EXPECT_EQ(text_of(w().proj_combo), "Universal Transverse Mercator (UTM)");
    // The text in the list and the projection used for a run are separate pieces of state, so both
    // are checked to agree on UTM.
    EXPECT_EQ(proj().projcode, 1);
}

namespace {

// The chooser's file or folder once it has loaded; "" while it has none.
std::string chooser_path(GtkWidget* chooser, bool folder) {
    std::string path;
    // Unlike pick, this takes the first name the chooser reports, whatever it is, and leaves the
    // judgement to the caller. It gives up after 400 tries, about two seconds, and then returns
    // "".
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

// No file is picked in this test: what the choosers show has to come from the text in the entries.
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
    // The list belongs to the caller but the filters in it still belong to the chooser, so the
    // list alone is freed.
    g_slist_free(list);
    EXPECT_EQ(filters, (std::vector<std::string>{"Charts and catalogues (*.kap, *.bsb)",
                                                 "Charts (*.kap)", "Catalogues (*.bsb)",
                                                 "All files"}));
    // Capitals must match as well as small letters. The rows also tell the four filters apart: one
    // for charts alone would fail on "x.bsb", one for catalogues alone on "a.kap", and "All files"
    // on "notes.txt". Just the combined filter passes them all, so it has to be the one in force
    // on opening.
    const struct {
        const char* name;
        bool shown;
    } names[] = {{"a.kap", true}, {"A.KAP", true}, {"12345.BSB", true}, {"x.bsb", true},
                 {"notes.txt", false}};
    GtkFileFilter* first = gtk_file_chooser_get_filter(in);
    for (const auto& n : names) {
        GtkFileFilterInfo info{};
        // Tells the filter which fields of the record are filled in; a rule that needs a field not
        // announced here is passed over and could not match.
        info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
        info.display_name = n.name;
        EXPECT_EQ(gtk_file_filter_filter(first, &info) != FALSE, n.shown) << n.name;
    }
    gtk_widget_hide(w().input_selector);

    // The output chooser starts from the output name, in its folder.
    gtk_entry_set_text(GTK_ENTRY(w().output_entry), dir.file("chosen.kap").c_str());
    click(w().output_browse);
    EXPECT_EQ(chooser_path(w().output_selector, true), dir.path());
    // The file has not been created, so the typed name is asked for. The string returned is the
    // caller's to free.
    gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(w().output_selector));
    EXPECT_STREQ(name, "chosen.kap");
    g_free(name);
    gtk_widget_hide(w().output_selector);
}

namespace {

void settle_at(int width, int height) {
    GtkWidget* win = gui_widgets().main_window;
    gtk_window_resize(GTK_WINDOW(win), width, height);
    // A resize is a request that is carried out later. At least 22 rounds of 5 ms are waited even
    // when the size already fits, so a late change is not missed, and at most 200, about one
    // second. There is no report when the size is not reached.
    for (int i = 0; i < 200; ++i) {
        drain();
        g_usleep(5000);
        if (i > 20 && (gtk_widget_get_allocated_width(win) == width &&
                       gtk_widget_get_allocated_height(win) == height))
            break;
    }
}

// These figures are of the kind gtk_window_resize takes, so a size read here can be handed back to
// settle_at to restore the window.
std::pair<int, int> window_size() {
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(gui_widgets().main_window), &width, &height);
    return {width, height};
}

}  // namespace

// Mended: the menu bar took the spare height of a larger window, Run, Quit
// and the logo stretched into slabs, and the window resized itself when the
// projection changed. The chart takes the spare room; buttons keep their
// natural size; no choice changes the window's size.
TEST_F(Window, ThePreviewTakesTheSpareRoomAndNothingResizesTheWindow) {
    // All measurements of the first state are taken before the window is enlarged, as the
    // comparisons below are about growth.
    const auto start = window_size();
    const int bar_height = gtk_widget_get_allocated_height(w().header_bar);
    const int preview_height = gtk_widget_get_allocated_height(w().preview_area);
    const int preview_width = gtk_widget_get_allocated_width(w().preview_area);
    settle_at(1260, 990);
    EXPECT_EQ(gtk_widget_get_allocated_height(w().header_bar), bar_height);
    // The preview must gain clearly more than a rounding difference, which proves that the spare
    // room went there and not into the rows around it.
    EXPECT_GT(gtk_widget_get_allocated_height(w().preview_area), preview_height + 100);
    EXPECT_GT(gtk_widget_get_allocated_width(w().preview_area), preview_width + 30);
    for (GtkWidget* b : {w().run_button, w().cancel_button, w().logo_button, w().input_browse}) {
        // The natural width follows the label and the theme, so the limit is asked of the button
        // itself and not written as a fixed number; two pixels are allowed for rounding.
        int natural = 0;
        gtk_widget_get_preferred_width(b, nullptr, &natural);
        EXPECT_LE(gtk_widget_get_allocated_width(b), natural + 2) << gtk_widget_get_name(b);
        EXPECT_LE(gtk_widget_get_allocated_height(b), 60);
    }
    settle_at(start.first, start.second);
    // Measured again instead of reusing the first size, so the comparisons hold even if the window
    // did not come back to exactly the same figures.
    const auto before = window_size();
    for (const std::string& projection : getProjList()) {
        ASSERT_TRUE(choose(w().proj_combo, projection));
        // A panel that asks for more room would enlarge the window a moment later; reading the
        // size at once could miss it.
        for (int i = 0; i < 10; ++i) drain_for(5);
        EXPECT_EQ(window_size(), before) << projection;
    }
    ASSERT_TRUE(choose(w().format_combo, "MBTiles (map tiles)"));
    drain_for(50);
    EXPECT_EQ(window_size(), before) << "map tiles";
    ASSERT_TRUE(choose(w().format_combo, "BSB (charts)"));
    gtk_entry_set_text(GTK_ENTRY(w().input_entry), vt::shared_dir().append("/charts/11361_2.KAP").c_str());
    activate(w().input_entry);
    // The preview is finished in the background, so the size means something only after it has
    // arrived and its events have been handled.
    wait_preview();
    drain_for(50);
    EXPECT_EQ(window_size(), before) << "a chart loaded";
}

// Mended: placeholder addresses, "by the / the ..." and the author twice.
TEST_F(Window, AboutBoxNamesTheProgramAndItsLicence) {
    // The menu entry and the logo have to open the same box, so the full set of checks is made for
    // both.
    for (GtkWidget* trigger : {w().menu_about, w().logo_button}) {
        if (GTK_IS_BUTTON(trigger)) click(trigger);
        else activate(trigger);
        const auto shown_boxes = boxes();
        ASSERT_EQ(shown_boxes.size(), 1u);
        // Stops before the cast below is used on a box of another kind.
        ASSERT_TRUE(GTK_IS_ABOUT_DIALOG(shown_boxes[0].window));
        GtkAboutDialog* about = GTK_ABOUT_DIALOG(shown_boxes[0].window);
        EXPECT_STREQ(gtk_about_dialog_get_program_name(about), "Vorenza");
        // Written out here, so a new release number in the program needs this line changed as
        // well.
        EXPECT_STREQ(gtk_about_dialog_get_version(about), "2.0.6");
        EXPECT_STREQ(gtk_about_dialog_get_comments(about),
                     "Changes the map projection of raster nautical charts (BSB/KAP).");
        // The whole text has to equal the file, so the licence shown and the one in the source
        // tree cannot drift apart unnoticed.
        EXPECT_EQ(std::string(gtk_about_dialog_get_license(about)),
                  vt::read_file(vt::source_dir() + "/LICENSE"));
        EXPECT_STREQ(gtk_about_dialog_get_copyright(about), "Copyright (c) 2026 The Vorenza project");
        // Null means that the property was not set at all; an empty string would fail here. The
        // same goes for the authors.
        EXPECT_EQ(gtk_about_dialog_get_website(about), nullptr);
        EXPECT_EQ(gtk_about_dialog_get_authors(about), nullptr);
        EXPECT_NE(gtk_about_dialog_get_logo(about), nullptr);
        close_boxes();
    }
}
