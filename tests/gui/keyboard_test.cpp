// The window from the keyboard, as a GTK program is used: Tab order, Escape
// and Return in the boxes, mnemonics and accelerators, Enter to run.
#include <algorithm>
#include <cstdio>
#include <functional>

#include "gui/gui_fixture.h"
#include "support/test_support.h"

using namespace gt;

namespace {

// Sends key presses to the main window or to an open box, then checks what they did through the
// focus, the list of open boxes, widget state and the output file. The helpers read the toolkit's
// state at the moment of the call, so a test acts first and asks afterwards. Tests that run a
// conversion fill both entries beforehand and write into a temporary directory. A box left open
// would be counted by the next check, so boxes are closed before a test opens more.
GtkWidget* focus() { return gtk_window_get_focus(GTK_WINDOW(gui_widgets().main_window)); }

// The one box shown, its window.
GtkWidget* the_box() {
    // A wrong count is recorded but does not stop the helper, so the empty list must be caught
    // before its first element is read. The caller gets null then and has to test for it.
    const auto shown_boxes = boxes();
    EXPECT_EQ(shown_boxes.size(), 1u);
    return shown_boxes.empty() ? nullptr : shown_boxes[0].window;
}

// The data pointer must be an int that outlives the connection; the test passes a local and
// disconnects before it goes out of scope.
gboolean count_activation(GtkWidget*, gpointer count) {
    ++*static_cast<int*>(count);
    return FALSE;
}

}  // namespace

// Mended: the third Tab from the input entry landed in Input Info, and typing
// there changed the panel.
TEST_F(Window, TabNeverLandsInTheInputInfoPanel) {
    gtk_entry_set_text(GTK_ENTRY(w().input_entry), sample_chart().c_str());
    activate(w().input_entry);
    // Taken after the chart is loaded, so the comparison at the end is against a filled panel.
    const std::string summary = info_text();
    gtk_widget_grab_focus(w().input_entry);
    ASSERT_EQ(focus(), w().input_entry);
    std::vector<GtkWidget*> visited;
    for (int i = 0; i < 6; ++i) {
        press(w().main_window, GDK_KEY_Tab);
        visited.push_back(focus());
        // Typed into whatever the Tab reached: if that were an editable info panel, its text would
        // no longer match the summary.
        press(w().main_window, GDK_KEY_x);
    }
    EXPECT_EQ(std::count(visited.begin(), visited.end(), w().info_text), 0);
    EXPECT_NE(visited.front(), w().input_entry) << "Tab moves on";
    EXPECT_EQ(info_text(), summary);
    EXPECT_FALSE(gtk_text_view_get_editable(GTK_TEXT_VIEW(w().info_text)));
}

// Mended: no box closed with Escape.
TEST_F(Window, EscapeClosesEveryBoxAndReturnPressesItsButton) {
    vt::TempDir dir;
    gtk_entry_set_text(GTK_ENTRY(w().input_entry), sample_chart().c_str());
    gtk_entry_set_text(GTK_ENTRY(w().output_entry), dir.file("geo").c_str());
    const struct {
        const char* what;
        std::function<void()> open;
    } cases[] = {
        {"message box", [] { error_box("The output filename was empty.\n"); }},
        {"Finished", [&] {
             // This case opens twice, once for each key, so the first run's file is deleted to
             // give the second the same start.
             std::remove(dir.file("geo.kap").c_str());
             EXPECT_EQ(run(), 0);
         }},
        {"About", [this] { activate(w().menu_about); }},
        {"File Formats", [this] { activate(w().menu_formats); }},
        {"State Plane Datums", [this] { activate(w().menu_state_plane); }},
        {"Datum Transform Information", [this] { activate(w().menu_datums); }},
    };
    for (const auto& c : cases) {
        for (const guint key : {GDK_KEY_Escape, GDK_KEY_Return}) {
            SCOPED_TRACE(std::string(c.what) + (key == GDK_KEY_Escape ? " Escape" : " Return"));
            c.open();
            GtkWidget* box = the_box();
            ASSERT_NE(box, nullptr);
            press(box, key);
            EXPECT_TRUE(boxes().empty());
            // Clears a box that ignored the key, so one failure does not spoil the count in the
            // next round.
            close_boxes();
        }
    }
    // Escape must close the box alone, not the window behind it.
    EXPECT_TRUE(shown(w().main_window));
}

TEST_F(Window, MnemonicsAndAccelerators) {
    // Alt+R presses Run (refused here: no input named).
    press(w().main_window, GDK_KEY_r, GDK_MOD1_MASK);
    // GtkButton emits "clicked" from a timeout after keyboard activation, so pending events alone
    // are not enough; time has to pass.
    drain_for(400);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "The input filename was empty. You must enter an input filename.\n");
    close_boxes();

    // F10 opens the menu behind the header bar's button, as in GNOME.
    GtkWidget* menu = gtk_widget_get_parent(w().menu_run);
    EXPECT_EQ(GTK_WIDGET(gtk_menu_button_get_popup(GTK_MENU_BUTTON(w().menu_button))), menu);
    press(w().main_window, GDK_KEY_F10);
    drain_for(100);
    EXPECT_TRUE(gtk_widget_get_mapped(menu));
    // An open menu grabs the keyboard, so it is closed before the next accelerator is tried.
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
    drain();
    EXPECT_FALSE(gtk_widget_get_mapped(menu));

    // Ctrl+Q activates File > Quit (its handler held back: the test goes on).
    const guint activate_id = g_signal_lookup("activate", GTK_TYPE_MENU_ITEM);
    const auto matching = GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA);
    // Matches handlers of "activate" whose data is null and expects exactly one. The counter is
    // connected afterwards with its own data, so it still runs while the real handler is blocked.
    ASSERT_EQ(g_signal_handlers_block_matched(w().menu_quit, matching, activate_id, 0, nullptr,
                                              nullptr, nullptr),
              1u);
    int quits = 0;
    const gulong counter =
        g_signal_connect(w().menu_quit, "activate", G_CALLBACK(count_activation), &quits);
    press(w().main_window, GDK_KEY_q, GDK_CONTROL_MASK);
    g_signal_handler_disconnect(w().menu_quit, counter);
    g_signal_handlers_unblock_matched(w().menu_quit, matching, activate_id, 0, nullptr, nullptr,
                                      nullptr);
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(gui_quit_requested());
    for (GtkWidget* b : {w().run_button, w().cancel_button})
        EXPECT_TRUE(gtk_button_get_use_underline(GTK_BUTTON(b)));
}

TEST_F(Window, EnterInTheOutputEntryRuns) {
    vt::TempDir dir;
    gtk_entry_set_text(GTK_ENTRY(w().input_entry), sample_chart().c_str());
    gtk_entry_set_text(GTK_ENTRY(w().output_entry), dir.file("geo").c_str());
    // The key goes to the main window, which passes it to the focused widget.
    gtk_widget_grab_focus(w().output_entry);
    press(w().main_window, GDK_KEY_Return);
    EXPECT_EQ(box_titles(), std::vector<std::string>{"Finished"});
    EXPECT_TRUE(vt::file_exists(dir.file("geo.kap")));
}

TEST_F(Window, TooltipsOnWhatNeedsExplaining) {
    std::vector<GtkWidget*> explained{w().input_entry, w().output_entry, w().datum_combo,
                                      w().fit_all_check};
    // Mercator shows the angle box, whose buttons are then added to the list.
    ASSERT_TRUE(choose(w().proj_combo, "Mercator"));
    for (GtkWidget* b : panel_angle_box()->buttons) explained.push_back(b);
    for (GtkWidget* e : explained) {
        // GTK returns a newly allocated copy, or null without a tooltip; g_free accepts both.
        gchar* tip = gtk_widget_get_tooltip_text(e);
        EXPECT_NE(tip, nullptr) << G_OBJECT_TYPE_NAME(e);
        g_free(tip);
    }
}
