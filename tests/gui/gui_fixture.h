// Drives the real window under the test's X display: builds it once per
// process, resets it before each test, and reads what a user would see.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/gui.h"
#include "gui/qmb.h"

namespace gt {

// Runs the toolkit until nothing is pending.
void drain();
// Runs the toolkit for a while: a button pressed by its mnemonic is clicked
// when its pressed look has been shown, a quarter of a second later.
void drain_for(int ms);

// A visible message or text box: its title, its text, and how it was made.
struct Box {
    GtkWidget* window = nullptr;
    std::string title;
    std::string text;     // its first label, or its text view when it has no label
    std::string details;  // the text view below the label, if any
    bool modal = false;
    GtkJustification justify = GTK_JUSTIFY_LEFT;
    std::vector<std::string> buttons;  // their labels, mnemonics as written
};
std::vector<Box> boxes();
void close_boxes();
std::vector<std::string> box_titles();

// Presses the button of a box labelled label ("_Replace"); false when none.
bool press_box_button(const Box& box, const std::string& label);

// Chooses the row of a combo box whose text is text; false when none.
bool choose(GtkWidget* combo, const std::string& text);
std::string text_of(GtkWidget* combo_or_entry);
std::string info_text();
bool shown(GtkWidget* w);  // visible, and every parent visible
GdkCursorType cursor();

// The panel box of a projection after its selection.
QmbBox* multibox(int code);
QmbRadioSet* radio_set(int code);
void fill(QmbBox* box, const std::vector<std::string>& texts);
void click(GtkWidget* w);
void activate(GtkWidget* w);
// A key pressed and released on a window, as the keyboard delivers it: to
// the window (made active first), which hands it to its accelerators,
// mnemonics and focus.
void press(GtkWidget* window, guint keyval, GdkModifierType mods = GdkModifierType(0));
// Gives the window the keyboard focus of the display, as a window manager
// does when the user works in it: the tests of other processes map their
// windows on the same display and take it.
void make_active(GtkWidget* window);

// Runs the toolkit until the preview's worker and the finder have answered.
void wait_preview();
void wait_finder();
// The URIs the window asked the desktop to open, as the fixture's launcher
// takes them instead.
std::vector<std::string>& launched_uris();

std::string sample_chart();
// The names in a folder, sorted: what a run left there, temporaries included.
std::vector<std::string> names_in(const std::string& dir);
// A catalogue of three panels in dir, the second missing, beside copies of
// the sample chart; its path.
std::string sample_catalogue(const std::string& dir);

// What the window showed right after it was built.
struct StartState {
    std::string projection, units, datum, format, proj_name, input, zone, output, tile_images;
    bool zoom_from_chart = true;
    int zoom_min = 0, zoom_max = 0;
    int width = 0, height = 0;
    bool panel_shown = true, datum_sensitive = false, run_sensitive = false, logo_shown = false;
    GdkCursorType cursor = GDK_CURSOR_IS_PIXMAP;
    size_t boxes = 0;
};
const StartState& start_state();

class Window : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    GuiWidgets& w() { return gui_widgets(); }
    ProjInfo& proj() { return *gui_widgets().job->proj; }
    // Presses Run and returns what the handler returned.
    int run();
};

}  // namespace gt
