/*
 * Builds the program's window once per process, brings it back to a plain state before each test,
 * and drives it by calling handlers, emitting signals and sending made-up events. Most actions end
 * by draining the toolkit's queue, so a test can read the result in the next line; work done
 * outside the loop needs wait_preview or wait_finder as well. What a test reads is collected
 * afresh from the live widgets, except the start snapshot, taken once after the build, and the
 * launched URIs, emptied before each test.
 */
#include "gui/gui_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "bsb/bsb.h"
#include "driver/driver.h"
#include "support/test_support.h"

namespace gt {

namespace {

// The first label's text, and the first text view's (as the text when no
// label comes before it, else as the details); the buttons' labels.
void find_text(GtkWidget* w, Box* box, bool* found_label, bool* found_view) {
    // A button is a container holding its own label, so it must be caught before the label branch,
    // or "_OK" could be taken for the message. Toggle buttons go on to the container branch.
    if (GTK_IS_BUTTON(w) && !GTK_IS_TOGGLE_BUTTON(w)) {
        if (const char* l = gtk_button_get_label(GTK_BUTTON(w))) box->buttons.emplace_back(l);
        return;
    }
    if (GTK_IS_LABEL(w) && !*found_label) {
        box->text = gtk_label_get_text(GTK_LABEL(w));
        box->justify = gtk_label_get_justify(GTK_LABEL(w));
        *found_label = true;
        return;
    }
    if (GTK_IS_TEXT_VIEW(w) && !*found_view) {
        GtkTextBuffer* buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(w));
        GtkTextIter a, b;
        gtk_text_buffer_get_bounds(buf, &a, &b);
        gchar* t = gtk_text_buffer_get_text(buf, &a, &b, FALSE);
        (*found_label ? box->details : box->text) = t;
        // Text found without a label takes the text's place, so a later label must not overwrite
        // it.
        if (!*found_label) *found_label = true;
        g_free(t);
        *found_view = true;
        return;
    }
    if (GTK_IS_CONTAINER(w)) {
        // The list is a fresh one and is freed here; the widgets in it still belong to their
        // container.
        GList* kids = gtk_container_get_children(GTK_CONTAINER(w));
        for (GList* k = kids; k; k = k->next)
            find_text(GTK_WIDGET(k->data), box, found_label, found_view);
        g_list_free(kids);
    }
}

// Windows that live as long as the program. boxes() leaves them out, and so close_boxes() never
// destroys them.
bool is_own_window(GtkWidget* win) {
    const GuiWidgets& g = gui_widgets();
    return win == g.main_window || win == g.input_selector || win == g.output_selector ||
           win == g.folder_selector;
}

// Depth first, first match wins. A button with another label is searched too, being itself a
// container.
GtkWidget* find_button(GtkWidget* w, const std::string& label) {
    if (GTK_IS_BUTTON(w)) {
        const char* l = gtk_button_get_label(GTK_BUTTON(w));
        if (l && label == l) return w;
    }
    GtkWidget* found = nullptr;
    if (GTK_IS_CONTAINER(w)) {
        GList* kids = gtk_container_get_children(GTK_CONTAINER(w));
        for (GList* k = kids; k && !found; k = k->next) found = find_button(GTK_WIDGET(k->data), label);
        g_list_free(kids);
    }
    return found;
}

// Filled by the launcher that SetUp installs, emptied before each test.
std::vector<std::string> uris;

}  // namespace

void drain() {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

void drain_for(int ms) {
    // The clock counts microseconds: 300 ms is 300000 added to now, spent in rounds of a drain and
    // a 5 ms sleep, so timers that fall due meanwhile still run.
    const gint64 end = g_get_monotonic_time() + ms * 1000;
    while (g_get_monotonic_time() < end) {
        drain();
        g_usleep(5000);
    }
}

std::vector<Box> boxes() {
    std::vector<Box> out;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
        GtkWidget* win = GTK_WIDGET(l->data);
        if (is_own_window(win) || !gtk_widget_get_visible(win)) continue;
        // Menus and tooltips are toplevels too, but of the popup type.
        if (gtk_window_get_window_type(GTK_WINDOW(win)) != GTK_WINDOW_TOPLEVEL) continue;
        Box b;
        b.window = win;
        const char* title = gtk_window_get_title(GTK_WINDOW(win));
        b.title = title ? title : "";
        b.modal = gtk_window_get_modal(GTK_WINDOW(win));
        bool label = false, view = false;
        find_text(win, &b, &label, &view);
        out.push_back(b);
    }
    g_list_free(all);
    return out;
}

bool press_box_button(const Box& box, const std::string& label) {
    // The label is compared with its mnemonic underscore. The box must still be open, since
    // box.window is a plain pointer taken when boxes() ran.
    GtkWidget* b = find_button(box.window, label);
    if (!b) return false;
    gtk_button_clicked(GTK_BUTTON(b));
    drain();
    return true;
}

std::vector<std::string>& launched_uris() { return uris; }

void wait_preview() {
    // Gives up without a failure after 6000 sleeps of 2 ms, at least 12 seconds, so a stuck worker
    // shows in the test's own checks rather than as a hang.
    for (int i = 0; i < 6000 && preview_busy(); ++i) {
        drain();
        g_usleep(2000);
    }
    drain();
}

void wait_finder() {
    // As wait_preview, but with 10000 rounds, at least 20 seconds.
    for (int i = 0; i < 10000 && finder_busy(); ++i) {
        drain();
        g_usleep(2000);
    }
    drain();
}

void close_boxes() {
    // boxes() has returned its own vector, so destroying windows does not disturb the loop.
    for (const Box& b : boxes()) gtk_widget_destroy(b.window);
    drain();
}

std::vector<std::string> box_titles() {
    std::vector<std::string> t;
    for (const Box& b : boxes()) t.push_back(b.title);
    return t;
}

bool choose(GtkWidget* combo, const std::string& text) {
    GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
    GtkTreeIter it;
    int row = 0;
    // Walks the top-level rows, with row kept in step with the iterator, because the choice is
    // made by index. Of rows with equal text the first is taken.
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &it); ok;
         ok = gtk_tree_model_iter_next(model, &it), ++row) {
        gchar* s = nullptr;
        // Column 0 holds the text; the model hands out a copy, which is freed after the
        // comparison.
        gtk_tree_model_get(model, &it, 0, &s, -1);
        const bool match = s && text == s;
        g_free(s);
        if (match) {
            gtk_combo_box_set_active(GTK_COMBO_BOX(combo), row);
            drain();
            return true;
        }
    }
    return false;
}

std::string text_of(GtkWidget* w) {
    if (GTK_IS_COMBO_BOX(w)) return combo_text(w);
    return gtk_entry_get_text(GTK_ENTRY(w));
}

std::string info_text() {
    Box b;
    bool label = false, view = false;
    // Started at the text view itself, the search meets no label first, so the content lands in
    // text and not in details.
    find_text(gui_widgets().info_text, &b, &label, &view);
    return b.text;
}

bool shown(GtkWidget* w) {
    // A widget's visible flag speaks for itself alone: it stays set inside a hidden parent, hence
    // the climb to the top.
    for (; w; w = gtk_widget_get_parent(w))
        if (!gtk_widget_get_visible(w)) return false;
    return true;
}

GdkCursorType cursor() {
    GdkWindow* win = gtk_widget_get_window(gui_widgets().main_window);
    GdkCursor* c = win ? gdk_window_get_cursor(win) : nullptr;
    // GDK_CURSOR_IS_PIXMAP also stands for no window yet or no cursor set.
    return c ? gdk_cursor_get_cursor_type(c) : GDK_CURSOR_IS_PIXMAP;
}

QmbBox* multibox(int code) {
    int kind = -1;
    void* box = panel_box_for(code, &kind);
    // panel_box_for returns an untyped pointer, and kind tells which struct it is: 0 and 1 a
    // QmbBox, 2 and 3 a QmbRadioSet. The wrong one gives null here instead of a bad cast.
    return kind == 0 || kind == 1 ? static_cast<QmbBox*>(box) : nullptr;
}

QmbRadioSet* radio_set(int code) {
    int kind = -1;
    void* box = panel_box_for(code, &kind);
    return kind == 2 || kind == 3 ? static_cast<QmbRadioSet*>(box) : nullptr;
}

void fill(QmbBox* box, const std::vector<std::string>& texts) {
    // A failed ASSERT leaves only this function; the calling test goes on with the box unfilled.
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->count, static_cast<int>(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i)
        gtk_entry_set_text(GTK_ENTRY(box->inputs[i]), texts[i].c_str());
    drain();
}

void click(GtkWidget* w) {
    // Sets the toggle on rather than flipping it, so one that is already on stays on and emits
    // nothing.
    if (GTK_IS_TOGGLE_BUTTON(w)) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), TRUE);
    else g_signal_emit_by_name(w, "clicked");
    drain();
}

void activate(GtkWidget* w) {
    g_signal_emit_by_name(w, "activate");
    drain();
}

void make_active(GtkWidget* window) {
    if (gtk_window_is_active(GTK_WINDOW(window))) return;
    GdkEvent* ev = gdk_event_new(GDK_FOCUS_CHANGE);
    // The event owns a reference to its window, which gdk_event_free drops; without g_object_ref
    // the window would lose one it still needs.
    ev->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    ev->focus_change.in = TRUE;
    ev->focus_change.send_event = TRUE;
    gtk_main_do_event(ev);
    gdk_event_free(ev);
    drain();
}

void press(GtkWidget* window, guint keyval, GdkModifierType mods) {
    make_active(window);
    GdkWindow* gdk = gtk_widget_get_window(window);
    ASSERT_NE(gdk, nullptr);
    GdkDisplay* display = gdk_window_get_display(gdk);
    GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
    GdkKeymapKey* keys = nullptr;
    gint n = 0;
    // GTK matches accelerators by hardware key and group, not by keyval alone, so the first key
    // producing keyval is looked up; with none, both are sent as 0.
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &n);
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* ev = gdk_event_new(type);
        ev->key.window = GDK_WINDOW(g_object_ref(gdk));
        ev->key.send_event = TRUE;
        ev->key.time = GDK_CURRENT_TIME;
        ev->key.state = mods;
        ev->key.keyval = keyval;
        ev->key.hardware_keycode = n > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
        ev->key.group = n > 0 ? static_cast<guint8>(keys[0].group) : 0;
        gdk_event_set_device(ev, keyboard);
        gtk_main_do_event(ev);
        gdk_event_free(ev);
    }
    g_free(keys);
    drain();
}

std::string sample_chart() { return vt::source_dir() + "/samples/sample.kap"; }

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // A directory is read in no set order; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

std::string sample_catalogue(const std::string& dir) {
    const std::string chart = vt::read_file(sample_chart());
    vt::write_file(dir + "/12345_1.KAP", chart);
    vt::write_file(dir + "/12345_3.kap", chart);
    const std::string bsb = dir + "/12345.BSB";
    // K02 names a panel that is not written above, and K03's name differs from its file in the
    // case of the extension.
    vt::write_file(bsb, "VER/3.0\r\nCHT/NA=Sample,NU=12345\r\nK01/NA=One,FN=12345_1.KAP\r\n"
                        "K02/NA=Two,FN=12345_2.KAP\r\nK03/NA=Three,FN=12345_3.KAP\r\n");
    return bsb;
}

namespace {
StartState start_snapshot;
}

const StartState& start_state() { return start_snapshot; }

void Window::SetUp() {
    // Set only after gui_build succeeds; later tests in the process skip straight to the reset
    // below.
    static bool built = false;
    if (!built) {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr)
            << "the window's tests need an X display; tools/scripts/test-all starts Xvfb";
        // No accessibility bus or desktop settings daemon under Xvfb; the
        // remembered settings of a folder of the test's own, unless a test
        // restarting the window names the one it wrote.
        setenv("NO_AT_BRIDGE", "1", 1);
        // Static, so the folder lasts until the process ends, as the window does. The environment
        // must be set before gui_build starts the toolkit.
        static vt::TempDir config;
        const char* given = std::getenv("VORENZA_TEST_CONFIG");
        setenv("XDG_CONFIG_HOME", given ? given : config.path().c_str(), 1);
        setenv("GDK_BACKEND", "x11", 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);
        // The window keeps using the job and its options after SetUp returns, so both must outlive
        // it.
        static JobOptions opts;
        static ReprojJob job;
        job.opts = &opts;
        int argc = 1;
        static char name[] = "test_gui";
        static char* args[] = {name, nullptr};
        char** argv = args;
        gui_register();
        ASSERT_TRUE(gui_build(&job, &argc, &argv)) << "no X display";
        built = true;
        finder_set_resolver(std::filesystem::path(vt::vorenza_bin()).parent_path() / "vorenza-resolve");
        gui_set_uri_launcher([](const std::string& uri, std::string*) {
            uris.push_back(uri);
            return true;
        });
        // Lets the first preview finish, so the snapshot shows a settled window.
        drain();
        wait_preview();
        StartState& st = start_snapshot;
        st.projection = text_of(w().proj_combo);
        st.units = text_of(w().units_combo);
        st.datum = text_of(w().datum_combo);
        st.format = text_of(w().format_combo);
        st.proj_name = proj().proj_name;
        st.panel_shown = shown(w().panel->panel_box);
        st.datum_sensitive = gtk_widget_is_sensitive(w().datum_combo);
        st.run_sensitive = gtk_widget_is_sensitive(w().run_button);
        st.logo_shown = shown(w().logo_button);
        st.cursor = cursor();
        st.boxes = boxes().size();
        st.input = text_of(w().input_entry);
        st.output = text_of(w().output_entry);
        st.tile_images = text_of(w().tile_format_combo);
        st.zoom_from_chart = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w().zoom_auto_check));
        st.zoom_min = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(w().zoom_min_spin));
        st.zoom_max = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(w().zoom_max_spin));
        // The zone stays empty when code 1 has no box of the plain kind.
        if (QmbBox* zones = multibox(1)) st.zone = text_of(zones->inputs[0]);
        gtk_window_get_size(GTK_WINDOW(w().main_window), &st.width, &st.height);
    }
    // Back to a plain state for the next test of this process.
    close_boxes();
    set_last_output_folder("");
    gtk_entry_set_text(GTK_ENTRY(w().input_entry), "");
    // Setting the text alone is not the user's Enter; activate makes the window take up the empty
    // input.
    g_signal_emit_by_name(w().input_entry, "activate");
    gtk_entry_set_text(GTK_ENTRY(w().output_entry), "");
    gtk_entry_set_text(GTK_ENTRY(w().suffix_entry), "");
    gtk_entry_set_text(GTK_ENTRY(w().finder_entry), "");
    choose(w().format_combo, "BSB (charts)");
    choose(w().proj_combo, "Geographic");
    choose(w().datum_combo, "WGS_84");
    uris.clear();
    drain();
    wait_preview();
    wait_finder();
}

void Window::TearDown() {
    close_boxes();
    // A worker still running would otherwise deliver its answer into the next test.
    wait_preview();
    wait_finder();
}

int Window::run() {
    // Calls the handler directly, since a clicked signal would lose its return value. Boxes it
    // opens stay up for the test to read.
    const int rc = run_button_handler(w().run_button, w().panel);
    drain();
    return rc;
}

}  // namespace gt
