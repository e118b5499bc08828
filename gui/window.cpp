// The main window: its widgets and signals, file selection and drops, output
// naming, and the Run sequence with its busy state, progress, Cancel and the
// box that says how the run ended.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "bsb/bsb.h"
#include "bsb/sources.h"
#include "driver/driver.h"
#include "gctp/text.h"
#include "gui/gui.h"
#include "gui/logo.h"
#include "output/naming.h"
#include "output/sinks.h"

namespace {

// Lays out the main window, keeps its entries, hint and preview in step with each other, and takes
// a conversion from the Run button to the box that closes it. gui_build makes the widgets,
// connects them and loads the settings; gui_setup then enters the event loop. A run passes from
// run_button_handler to plan_run, which checks the input and may ask about replacing files, then
// to run_planned or run_tiles, and comes back through leave_run. Progress updates let GTK events
// through, so handlers can run in the middle of a conversion; Cancel and Quit therefore only set
// flags, which the conversion asks for.
GuiWidgets widgets;
// Static, because signal handlers keep its address as their data for as long as the window exists.
ProjPanel panel;
// Set just before enter_busy_state and cleared in leave_run. While it is true, Run, drops and new
// output suggestions are refused, and closing the window asks first.
bool running = false;
bool cancel_requested = false;  // Cancel or Quit during a run; the loop asks
// Set by print_and_quit. leave_run ends the event loop when it finds this set, and gui_setup does
// not start the loop at all.
bool quit_requested = false;
// Closing the window reaches print_and_quit twice, from the delete and the destroy signal; this
// keeps the farewell and the saving of the settings to the first.
bool thanked = false;
bool input_several = false;   // the input stands for several charts
std::string input_loaded;     // the input the panels last showed
gint64 run_started = 0;       // microseconds, monotonic
// What the window itself put into the output and suffix entries: replaced
// when the chart or system changes, unlike a name the user typed.
std::string output_suggested, suffix_suggested;

// The default way to open a folder, replaceable through gui_set_uri_launcher. A launcher returns
// false on failure and then fills *why, if given; the message is copied before the error that owns
// it is freed.
UriLauncher uri_launcher = [](const std::string& uri, std::string* why) {
    GError* err = nullptr;
    GtkWindow* parent = widgets.main_window ? GTK_WINDOW(widgets.main_window) : nullptr;
    const bool ok = gtk_show_uri_on_window(parent, uri.c_str(), GDK_CURRENT_TIME, &err);
    if (!ok && why) *why = err ? err->message : "no program opens it";
    if (err) g_error_free(err);
    return ok;
};

void set_cursor(GdkCursorType type) {
    GdkWindow* win = gtk_widget_get_window(widgets.main_window);
    // There is no GdkWindow before the widget is realized, and so no cursor to set.
    if (!win) return;
    GdkCursor* cursor = gdk_cursor_new_for_display(gdk_window_get_display(win), type);
    gdk_window_set_cursor(win, cursor);
    g_object_unref(cursor);
    // Sent to the display at once, since a conversion may keep the main loop from doing so for a
    // while.
    gdk_display_flush(gdk_window_get_display(win));
}

void end_event_loop() {
    // gtk_main_quit needs a running loop. When Quit comes before the loop starts, quit_requested
    // alone carries the wish to gui_setup.
    if (gtk_main_level() > 0) gtk_main_quit();
}

void accessible_name(GtkWidget* w, const char* name) {
    atk_object_set_name(gtk_widget_get_accessible(w), name);
}

// A bare name such as "a.kap" gives ".", so callers that need a real folder pass the path through
// absolute() first.
std::string folder_of(const std::string& path) {
    gchar* dir = g_path_get_dirname(path.c_str());
    std::string out = dir;
    g_free(dir);
    return out;
}

std::string base_of(const std::string& path) {
    gchar* base = g_path_get_basename(path.c_str());
    std::string out = base;
    g_free(base);
    return out;
}

// An empty path stays empty and an absolute one is returned unchanged. Otherwise "out.kap" against
// "/charts" becomes "/charts/out.kap"; an empty relative_to means the current folder.
std::string absolute(const std::string& path, const std::string& relative_to) {
    if (path.empty() || g_path_is_absolute(path.c_str())) return path;
    gchar* full = g_canonicalize_filename(path.c_str(), relative_to.empty() ? nullptr : relative_to.c_str());
    std::string out = full;
    g_free(full);
    return out;
}

// The chart files an input names (a catalogue's or folder's in turn, with
// the failures of entries that name none), and the first readable one,
// resolved ("" for none). Kept for the input last asked about: the output
// names follow every key typed, and a folder of charts is long to walk.
struct InputCharts {
    std::string input;
    std::vector<ChartEntry> charts;
    std::string first;
};

InputCharts known_charts;
// A separate flag, because an empty input is a valid thing to have asked about and would look the
// same as a cache never filled.
bool charts_known = false;

// Entering the input again, or a run, reads the files anew.
void forget_charts() { charts_known = false; }

// The reference points into the one cached record, which a call with a different input overwrites.
// Keep it only while asking about the same input, or copy what is needed.
const InputCharts& charts_of(const std::string& input) {
    InputCharts& known = known_charts;
    bool& filled = charts_known;
    if (filled && known.input == input) return known;
    known = InputCharts{input, input.empty() ? std::vector<ChartEntry>{} : BSB_expand_input(input), ""};
    // Entries that carry a failure name no file and are skipped. The search stops at the first
    // chart that can be read, so later ones are not opened here.
    for (const ChartEntry& c : known.charts) {
        std::string resolved;
        if (c.failure.empty() && find_raster_source(c.path, &resolved, Context{})) {
            known.first = resolved;
            break;
        }
    }
    filled = true;
    return known;
}

const std::vector<ChartEntry>& input_charts(const std::string& input) { return charts_of(input).charts; }

// The output names are written for a folder of several charts when the
// format makes one output per chart.
bool output_is_folder() { return input_several && !chosen_format().tiles(); }

// Where a bare output name goes: beside the chart, as the hint says.
std::string output_base_folder() {
    const std::string input = gtk_entry_get_text(GTK_ENTRY(widgets.input_entry));
    const std::string chart = charts_of(input).first;
    // Made absolute first, since the folder of a relative name could come out as just ".".
    if (!chart.empty()) return folder_of(absolute(chart, ""));
    // Without a readable chart, a bare output name goes to the folder the program was started in.
    gchar* cwd = g_get_current_dir();
    std::string out = cwd;
    g_free(cwd);
    return out;
}

// --- signal handlers -------------------------------------------------------------

void input_changed() {
    // Dropping the cache and loading the chart information come before the comparison below, so
    // Enter on an unchanged name reads the files again, while the preview and the suggested names
    // are left alone.
    forget_charts();
    load_info_handler(widgets.info_text);
    const std::string input = gtk_entry_get_text(GTK_ENTRY(widgets.input_entry));
    // Leaving the entry also ends up here, often with nothing changed, and the preview should not
    // be loaded again for that.
    if (input == input_loaded) return;
    input_loaded = input;
    const std::string chart = charts_of(input).first;
    preview_load_chart(chart.empty() ? input : chart);
    gtk_header_bar_set_subtitle(GTK_HEADER_BAR(widgets.header_bar),
                                input.empty() ? "Raster chart reprojection" : base_of(input).c_str());
    output_suggest();
    preview_system_changed();
}

gboolean input_focus_out(GtkWidget*, GdkEvent*, gpointer) {
    input_changed();
    // FALSE lets the entry's own focus handling go on, which it needs.
    return FALSE;
}

// The extension is completed when the user leaves the entry, not at each key, so it does not get
// in the way of typing. A folder gets no extension.
gboolean output_focus_out(GtkWidget*, GdkEvent*, gpointer entry) {
    if (!output_is_folder()) extendify_output_f(GTK_WIDGET(entry));
    output_hint_update();
    return FALSE;
}

void output_edited(GtkEditable*, gpointer) { output_hint_update(); }

void run_activated(GtkWidget* w, gpointer data) { run_button_handler(w, static_cast<ProjPanel*>(data)); }

void output_activated(GtkWidget* w, gpointer data) {
    if (!output_is_folder()) extendify_output_f(w);
    run_activated(w, data);
}

void quit_activated(GtkWidget*, gpointer);

void show_about(GtkWidget*, gpointer) { about_box_show(); }
void show_formats(GtkWidget*, gpointer) { file_formats_box_show(); }
void show_datums(GtkWidget*, gpointer) { datum_info_box_show(); }
void show_state_plane(GtkWidget*, gpointer) { state_plane_about(); }
void cancel_clicked(GtkWidget* w, gpointer) { cancel_button_handler(w); }

GtkWidget* mnemonic_label(const char* text, GtkWidget* target) {
    GtkWidget* l = gtk_label_new_with_mnemonic(text);
    gtk_label_set_xalign(GTK_LABEL(l), 0.0f);
    gtk_label_set_mnemonic_widget(GTK_LABEL(l), target);
    return l;
}

// A frame whose title is a heading, its contents inset as the HIG has them.
GtkWidget* framed(const char* title, GtkWidget* child) {
    GtkWidget* frame = gtk_frame_new(nullptr);
    GtkWidget* label = gtk_label_new(nullptr);
    // Escaped when formatted, so that an ampersand or angle bracket in a title is not read as
    // markup.
    gchar* markup = g_markup_printf_escaped("<b>%s</b>", title);
    gtk_label_set_markup(GTK_LABEL(label), markup);
    g_free(markup);
    gtk_frame_set_label_widget(GTK_FRAME(frame), label);
    gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_NONE);
    gtk_widget_set_margin_start(child, 12);
    gtk_widget_set_margin_top(child, 6);
    gtk_container_add(GTK_CONTAINER(frame), child);
    return frame;
}

// Hands back both buttons because the caller connects them. The dialog is shown like any window
// and not run in a loop of its own, so its result arrives through those clicks.
GtkWidget* file_selector(const char* title, GtkFileChooserAction action, const char* verb,
                         GtkWidget** ok, GtkWidget** cancel) {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(title, GTK_WINDOW(widgets.main_window), action,
                                                    nullptr, nullptr);
    *cancel = gtk_dialog_add_button(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL);
    *ok = gtk_dialog_add_button(GTK_DIALOG(dialog), verb, GTK_RESPONSE_ACCEPT);
    gtk_style_context_add_class(gtk_widget_get_style_context(*ok), "suggested-action");
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    // The choosers are kept and shown again, so closing one from its title bar must hide it and
    // not destroy it.
    g_signal_connect(dialog, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
    return dialog;
}

GtkWidget* menu_entry(GtkWidget* menu, const char* label) {
    GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    return item;
}

void menu_separator(GtkWidget* menu) {
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
}

// The patterns are matched with regard to case, which is why callers list both "*.kap" and
// "*.KAP". The chooser takes the filter over, so nothing is released here.
void add_filter(GtkWidget* chooser, const char* name, std::initializer_list<const char*> patterns) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name);
    for (const char* p : patterns) gtk_file_filter_add_pattern(filter, p);
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
}

// The choosers, made when first wanted: each is a window of its own, long
// to build, that most uses of the window never open.
void make_choosers() {
    // The three choosers are made together, so testing one is enough.
    if (widgets.input_selector) return;
    GtkWidget *in_ok, *in_cancel, *out_ok, *out_cancel, *dir_ok, *dir_cancel;
    widgets.input_selector = file_selector("Open a Chart", GTK_FILE_CHOOSER_ACTION_OPEN, "_Open",
                                           &in_ok, &in_cancel);
    gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(widgets.input_selector), FALSE);
    add_filter(widgets.input_selector, "Charts and catalogues (*.kap, *.bsb)",
               {"*.kap", "*.KAP", "*.bsb", "*.BSB"});
    add_filter(widgets.input_selector, "Charts (*.kap)", {"*.kap", "*.KAP"});
    add_filter(widgets.input_selector, "Catalogues (*.bsb)", {"*.bsb", "*.BSB"});
    add_filter(widgets.input_selector, "All files", {"*"});
    widgets.output_selector = file_selector("Save the Output As", GTK_FILE_CHOOSER_ACTION_SAVE,
                                            "_Save", &out_ok, &out_cancel);
    widgets.folder_selector = file_selector("Choose the Output Folder",
                                            GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select",
                                            &dir_ok, &dir_cancel);
    // All three confirm buttons lead to input_file_ok, which tells them apart by the dialog passed
    // as data.
    g_signal_connect(in_ok, "clicked", G_CALLBACK(input_file_ok), widgets.input_selector);
    g_signal_connect(out_ok, "clicked", G_CALLBACK(input_file_ok), widgets.output_selector);
    g_signal_connect(dir_ok, "clicked", G_CALLBACK(input_file_ok), widgets.folder_selector);
    // Swapped, so that gtk_widget_hide receives the dialog and not the button that was clicked.
    g_signal_connect_swapped(in_cancel, "clicked", G_CALLBACK(gtk_widget_hide), widgets.input_selector);
    g_signal_connect_swapped(out_cancel, "clicked", G_CALLBACK(gtk_widget_hide), widgets.output_selector);
    g_signal_connect_swapped(dir_cancel, "clicked", G_CALLBACK(gtk_widget_hide), widgets.folder_selector);
}

void open_input(GtkWidget*, gpointer) { browse(nullptr, widgets.input_browse); }

void format_changed(GtkWidget*, gpointer) {
    tiles_mode_update();
    output_frame_for(input_several);
    // Map tiles put even several charts into one file, so the extension is completed in every case
    // but that of an output folder.
    if (!output_is_folder()) extendify_output_f(widgets.output_entry);
    panel_changed();
}

// F10 opens the menu, as in other GNOME programs.
gboolean window_key(GtkWidget*, GdkEventKey* event, gpointer) {
    // Other modifiers with F10 pass on, such as Shift+F10, which GTK uses for context menus. The
    // mask leaves out Caps Lock and the like, so they do not stop the key from working.
    if (event->keyval != GDK_KEY_F10 || (event->state & gtk_accelerator_get_default_mod_mask()) != 0)
        return FALSE;
    if (gtk_widget_is_sensitive(widgets.menu_button))
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widgets.menu_button), TRUE);
    return TRUE;
}

gboolean window_delete(GtkWidget*, GdkEvent*, gpointer) {
    // During a run the window stays until the user says and the loop returns.
    if (running) {
        quit_activated(nullptr, nullptr);
        return TRUE;
    }
    // Saving happens here, while the widgets still exist. Returning FALSE then lets GTK destroy
    // the window, which leads to window_destroy.
    print_and_quit();
    return FALSE;
}

void window_destroy(GtkWidget*, gpointer) {
    // Cleared before anything else, so that a settings_save reached from here returns without
    // reading destroyed widgets.
    widgets.main_window = nullptr;
    print_and_quit();
}

// --- drag and drop ---------------------------------------------------------------

enum { kUriTarget = 1 };
const GtkTargetEntry kUriTargets[] = {{const_cast<gchar*>("text/uri-list"), 0, kUriTarget}};

// Writes the URIs out again as a text/uri-list, with CRLF line ends, which is the form
// gui_drop_uris takes. A drop without URIs gives an empty list, and gui_drop_uris then says what
// can be dropped.
void dropped(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data,
             guint, guint time, gpointer) {
    gchar** uris = gtk_selection_data_get_uris(data);
    std::string list;
    for (gchar** u = uris; u && *u; ++u) list += std::string(*u) + "\r\n";
    g_strfreev(uris);
    // The entry's own handler would insert the URI as text.
    if (GTK_IS_ENTRY(widget)) g_signal_stop_emission_by_name(widget, "drag-data-received");
    // A drop during a run is refused without a message, and the source of the drag is told that it
    // failed.
    const bool taken = !running && gui_drop_uris(list);
    gtk_drag_finish(context, taken, FALSE, time);
}

// Called for the window and for the chart entry, because the entry is a drop target in its own
// right and would otherwise handle the drop itself.
void accept_drops(GtkWidget* widget) {
    gtk_drag_dest_set(widget, GTK_DEST_DEFAULT_ALL, kUriTargets, 1, GDK_ACTION_COPY);
    g_signal_connect(widget, "drag-data-received", G_CALLBACK(dropped), nullptr);
}

// --- busy state ---------------------------------------------------------------------

// The controls whose change could not reach a run under way.
void set_controls_sensitive(bool on) {
    // The choosers may not have been made yet, hence the null test in the loop. Greying the tile
    // frame's child leaves the sensitivity flags of the controls inside it alone, so spin buttons
    // greyed by the zoom check are still greyed afterwards.
    for (GtkWidget* w : {widgets.input_entry, widgets.input_browse, widgets.output_entry,
                         widgets.output_browse, widgets.suffix_entry, widgets.format_combo,
                         widgets.output_info_box, panel.panel_box, widgets.finder_entry,
                         gtk_bin_get_child(GTK_BIN(widgets.tiles_frame)), widgets.run_button,
                         widgets.menu_run, widgets.menu_open, widgets.input_selector,
                         widgets.output_selector, widgets.folder_selector})
        if (w) gtk_widget_set_sensitive(w, on ? TRUE : FALSE);
    // Cancel is the opposite of the rest: available only during a run.
    gtk_widget_set_sensitive(widgets.cancel_button, on ? FALSE : TRUE);
    if (on) output_frame_for(input_several);  // the suffix's own state again
}

void enter_busy_state() {
    set_cursor(GDK_WATCH);
    set_controls_sensitive(false);
    // Monotonic time is not affected when the system clock is set during a run, so the estimate of
    // the time left holds.
    run_started = g_get_monotonic_time();
    gtk_label_set_text(GTK_LABEL(widgets.time_left), "");
}

// running must be false by now, because output_frame_for, reached through set_controls_sensitive,
// gives the suffix entry its state back only then.
void leave_busy_state() {
    set_cursor(GDK_LEFT_PTR);
    set_controls_sensitive(true);
    gtk_label_set_text(GTK_LABEL(widgets.time_left), "");
}

void show_progress(double fraction) {
    // Microseconds into seconds, the unit time_left_text works in.
    const double elapsed = static_cast<double>(g_get_monotonic_time() - run_started) / 1e6;
    gtk_label_set_text(GTK_LABEL(widgets.time_left), time_left_text(elapsed, fraction).c_str());
    // Clamped because the update rejects values outside 0 to 1. The update also runs waiting
    // events, so a click on Cancel is handled inside this call.
    gui_progress_bar_update(std::clamp(fraction, 0.0, 1.0));
}

// An output the loop finished, with its size.
struct Written {
    std::string name;
    int columns = 0, rows = 0;
};

// One output a line pair; a raw output's bytes too, since its size is all a
// reader has to go by.
std::string written_list(const std::vector<Written>& written, const SinkFormat& format) {
    const bool raw = std::string(format.name) == "raw";
    std::string text;
    for (const Written& w : written) {
        text += "\n " + w.name + " \n" + std::to_string(w.columns) + " columns x " +
                std::to_string(w.rows) + " rows";
        // Widened before the multiplication: 60000 columns by 50000 rows are 3000000000 bytes,
        // more than a 32-bit int holds.
        if (raw)
            text += " (" + std::to_string(static_cast<long long>(w.columns) * w.rows) + " bytes)";
    }
    if (raw && !written.empty())
        text += "\nRaw bytes: one byte a pixel (its colour index), a row of columns after another "
                "from the top, no header.";
    return text;
}

// The box at the end of a run that wrote something: it names the folder and
// offers to open it.
void ended_box(const std::string& title, const std::string& text, const std::string& details,
               const std::string& folder) {
    const std::string all = text + "\nFolder: " + folder;
    // The folder is copied into the callback, so the answer does not depend on the caller's string
    // still being there.
    message_box(title.c_str(), all.c_str(), details.empty() ? nullptr : details.c_str(),
                GTK_JUSTIFY_CENTER, {{"_Open Folder", 1}, {"_Close", kBoxClose}},
                [folder](int answer) {
                    if (answer != 1) return;
                    // The conversion to a URI needs an absolute path, which the run functions
                    // provide; a null result means that nothing is opened.
                    gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
                    std::string why;
                    if (uri && !uri_launcher(uri, &why))
                        error_box_full(("The folder " + folder + " could not be opened: " + why).c_str(),
                                       GTK_JUSTIFY_CENTER, "Cannot Open Folder");
                    g_free(uri);
                });
}

}  // namespace

GuiWidgets& gui_widgets() { return widgets; }
bool gui_running() { return running; }
bool gui_quit_requested() { return quit_requested; }
void gui_set_uri_launcher(UriLauncher launcher) { uri_launcher = std::move(launcher); }

std::string time_left_text(double elapsed_s, double fraction) {
    // Too early an estimate would jump about, so nothing is said before 2 percent and one second.
    // This also keeps a fraction of 0 out of the division below.
    if (fraction < 0.02 || fraction >= 1.0 || elapsed_s < 1.0) return "";
    // Assumes the rest goes at the pace so far: 30 seconds at a fraction of 0.25 leave 30 x 0.75 /
    // 0.25 = 90 seconds, shown as "About 2 min left".
    const double left = elapsed_s * (1.0 - fraction) / fraction;
    if (left < 5.0) return "A few seconds left";
    // Rounded up to steps of five, so the text does not change every second: 12 seconds left read
    // as 15.
    if (left < 60.0) return "About " + std::to_string(static_cast<int>(std::ceil(left / 5.0) * 5)) + " s left";
    const int minutes = static_cast<int>(std::ceil(left / 60.0));
    if (minutes < 60) return "About " + std::to_string(minutes) + " min left";
    // The minutes are rounded up before they are split: 3700 seconds left are 62 minutes, shown as
    // 1 h 2 min.
    return "About " + std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min left";
}

std::string mklowercopy(const std::string& s) {
    std::string out = s;
    // tolower is undefined for negative values, which a plain char can hold for bytes above 127,
    // such as those of accented letters in UTF-8.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Gives 0 for equal and 1 for different; unlike strcmp it does not order the strings.
int strlowercmp(const std::string& a, const std::string& b) {
    return mklowercopy(a) == mklowercopy(b) ? 0 : 1;
}

// Follows symbolic links, so a link to a folder counts as one. A null path, or one that cannot be
// examined, gives 0.
int is_directory(const char* path) {
    struct stat st;
    if (!path || stat(path, &st) != 0) return 0;
    return S_ISDIR(st.st_mode) ? 1 : 0;
}

// Gives a name the extension of the format, replacing the extension of another known format but
// keeping an ending that belongs to none. For a format with ".kap", "a" becomes "a.kap", "a.KAP"
// stays as it is, and "v1.2" becomes "v1.2.kap". Null without a format.
std::optional<std::string> extendify_filename(const std::string& name, const SinkFormat* format) {
    if (!format) return std::nullopt;
    const char* selected = format->extension;
    // The last dot may stand in a folder's name. In "/a.b/c" the suffix is then ".b/c", which
    // matches no format, so the extension is simply added at the end.
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
        const std::string suffix = name.substr(dot);
        bool other = false;
        for (const SinkFormat& f : sink_formats()) {
            if (strlowercmp(suffix, f.extension) != 0) continue;
            // Compared by address, so format must be an element of sink_formats() and not a copy.
            // The loop goes on after another format has matched, so an extension that two formats
            // share still counts as the right one when the chosen format comes later.
            if (&f == format) return name;
            other = true;
        }
        if (other) return name.substr(0, dot) + selected;
    }
    return name + selected;
}

// Completes the extension in the entry itself and returns the resulting name, or nothing for an
// empty entry.
std::optional<std::string> extendify_output(GtkWidget* entry) {
    const std::string text = gtk_entry_get_text(GTK_ENTRY(entry));
    if (text.empty()) return std::nullopt;
    std::optional<std::string> name =
        extendify_filename(text, &getFormatFromCombo(widgets.format_combo));
    // The text is set only when it differs, because setting it emits changed and moves the cursor.
    if (name && *name != text) {
        // A suggestion that merely got another extension is still the window's own. Without
        // recording the new text, output_suggest would take it for a typed name and stop replacing
        // it.
        const bool ours = text == output_suggested;
        gtk_entry_set_text(GTK_ENTRY(entry), name->c_str());
        if (ours) output_suggested = *name;
    }
    return name;
}

void extendify_output_f(GtkWidget* entry) { extendify_output(entry); }

// Can be called more than once and from anywhere in the window: the farewell and the saving happen
// once, and the rest only sets flags or ends the loop.
void print_and_quit() {
    if (!thanked) {
        std::printf("Thank you for using this program.\n");
        std::fflush(stdout);
        thanked = true;
        settings_save();
    }
    quit_requested = true;
    // A running conversion is cancelled first; the Run handler ends the event
    // loop when the conversion loop has returned.
    if (running) cancel_requested = true;
    else end_event_loop();
}

namespace {

// Quit asks first while a conversion runs.
void quit_activated(GtkWidget*, gpointer) {
    // Static, because the question can still be open after this call has returned.
    static bool asking = false;
    if (!running) {
        print_and_quit();
        return;
    }
    if (asking) return;  // the question is on the screen
    asking = true;
    message_box("Stop the Conversion?",
                "A conversion is running. Quitting stops it; the output being written is "
                "dropped,\nand an earlier file of its name is left as it was.",
                nullptr, GTK_JUSTIFY_CENTER, {{"_Continue", kBoxClose}, {"_Stop and Quit", 1, true}},
                [](int answer) {
                    // The conversion may have ended while the question was open. print_and_quit
                    // looks at running itself, so it either cancels the conversion or ends the
                    // event loop directly.
                    asking = false;
                    if (answer == 1) print_and_quit();
                });
}

}  // namespace

// Serves both Browse buttons, and Open in the menu, which passes the input's button; any other
// widget is ignored. It only shows the chooser, and the choice arrives in input_file_ok.
void browse(GtkWidget*, GtkWidget* which) {
    const bool input = which == widgets.input_browse;
    if (!input && which != widgets.output_browse) return;
    make_choosers();
    const bool folder = !input && output_is_folder();
    GtkWidget* chooser =
        input ? widgets.input_selector : folder ? widgets.folder_selector : widgets.output_selector;
    const char* text = gtk_entry_get_text(GTK_ENTRY(input ? widgets.input_entry : widgets.output_entry));
    // From the name in the entry: its file, or its folder.
    if (*text) {
        // An output name is resolved beside the chart, as the hint and the run do it, and an input
        // name from the current folder.
        gchar* path = g_canonicalize_filename(text, input ? nullptr : output_base_folder().c_str());
        gchar* parent = g_path_get_dirname(path);
        gchar* base = g_path_get_basename(path);
        // An existing folder opens as itself and an existing chart is selected. For anything else
        // the parent folder opens, if there is one, so a name not yet written still leads to the
        // right place.
        if (folder && g_file_test(path, G_FILE_TEST_IS_DIR)) {
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), path);
        } else if (input && g_file_test(path, G_FILE_TEST_IS_REGULAR)) {
            gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), path);
        } else if (g_file_test(parent, G_FILE_TEST_IS_DIR)) {
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), parent);
            // Only the Save chooser has a field for a new name; the other two take existing files
            // and folders.
            if (!input && !folder) gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), base);
        }
        g_free(base);
        g_free(parent);
        g_free(path);
    } else if (!input && !last_output_folder().empty()) {
        // With nothing in the output entry, the chooser starts where the last output went.
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), last_output_folder().c_str());
    }
    gtk_widget_show(chooser);
}

void output_frame_for(bool several) {
    // Taken before input_several changes, since output_is_folder() reads it.
    const bool was_folder = output_is_folder();
    input_several = several;
    const bool folder = output_is_folder();
    if (widgets.output_label)
        gtk_label_set_text_with_mnemonic(GTK_LABEL(widgets.output_label),
                                         folder ? "Output _folder" : "Output _file");
    if (widgets.output_entry)
        accessible_name(widgets.output_entry, folder ? "Output folder" : "Output file");
    // During a run the suffix stays greyed; leave_busy_state comes back here once the run is over.
    if (widgets.suffix_entry && !running) gtk_widget_set_sensitive(widgets.suffix_entry, folder);
    // A file's name means nothing as a folder, and the other way round.
    if (widgets.output_entry && was_folder != folder) {
        // The entry is emptied and the old suggestion forgotten, so that output_suggest below
        // finds an empty entry and fills in a name of the new kind.
        gtk_entry_set_text(GTK_ENTRY(widgets.output_entry), "");
        output_suggested.clear();
        output_suggest();
    }
}

void input_file_ok(GtkWidget*, GtkWidget* selector) {
    gtk_widget_hide(selector);
    // Null when nothing is selected, which then counts as an empty name.
    gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(selector));
    const std::string name = chosen ? chosen : "";
    g_free(chosen);
    if (selector == widgets.input_selector) {
        gtk_entry_set_text(GTK_ENTRY(widgets.input_entry), name.c_str());
        // The input entry acts on Enter and on losing the focus but not on changes to its text, so
        // a choice has to be passed on by hand.
        input_changed();
        return;
    }
    gtk_entry_set_text(GTK_ENTRY(widgets.output_entry), name.c_str());
    // A folder is taken as it is; the checks and the extension below are for files.
    if (selector == widgets.folder_selector) {
        output_hint_update();
        return;
    }
    if (is_directory(name.c_str())) {
        error_box_full("The output file must be a file, not a directory.", GTK_JUSTIFY_CENTER,
                       "ERROR - Directory specified");
        return;
    }
    if (std::optional<std::string> extended = extendify_output(widgets.output_entry))
        gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(selector), extended->c_str());
    output_hint_update();
}

// Takes the first URI that names a local file and ignores those after it; only when there is none
// does it show a message and return false. The caller must see to it that no run is under way, as
// dropped does.
bool gui_drop_uris(const std::string& uri_list) {
    gchar** uris = g_uri_list_extract_uris(uri_list.c_str());
    std::string path, refused;
    for (gchar** u = uris; u && *u && path.empty(); ++u) {
        // Null for anything that is not a local file, such as a web address. The first of these is
        // kept for the message.
        gchar* file = g_filename_from_uri(*u, nullptr, nullptr);
        if (file) path = file;
        else if (refused.empty()) refused = *u;
        g_free(file);
    }
    g_strfreev(uris);
    if (path.empty()) {
        error_box_full(("Only charts, catalogues and folders on this computer can be dropped here"
                        + (refused.empty() ? std::string(".") : ",\nnot " + refused + "."))
                           .c_str(),
                       GTK_JUSTIFY_CENTER, "Cannot Open");
        return false;
    }
    gtk_entry_set_text(GTK_ENTRY(widgets.input_entry), path.c_str());
    input_changed();
    return true;
}

// --- output names ---------------------------------------------------------------------

std::string system_tag() {
    // Makes the short tag for output names from the chosen system. It is empty when no projection
    // is set.
    const ProjInfo* proj = widgets.job ? widgets.job->proj : nullptr;
    if (!proj) return "";
    switch (proj->projcode) {
        case GEO: return "geo";
        case UTM: {
            // The panel is read into a copy, so that half-typed values do not reach the job's own
            // projection.
            ProjInfo read = *proj;
            // Without a readable zone the tag is plain "utm".
            if (!panel_read_quietly(&read) || read.zone == 0) return "utm";
            // The sign of the zone gives the hemisphere: zone 18 becomes "utm18n" and zone -18
            // becomes "utm18s".
            return "utm" + std::to_string(std::labs(read.zone)) + (read.zone < 0 ? "s" : "n");
        }
        case SPCS: {
            ProjInfo read = *proj;
            if (!panel_read_quietly(&read) || read.zone <= 0) return "sp";
            // A state plane zone is a positive number and is added as it is: zone 401 gives
            // "sp401".
            return "sp" + std::to_string(read.zone);
        }
        case SPECIALS: {
            ProjInfo read = *proj;
            return panel_read_quietly(&read) ? mklowercopy(read.proj_name) : "special";
        }
        default: break;
    }
    // The projection's initials ("lcc"), or its one word ("mercator").
    std::string name = gui_proj_name(static_cast<int>(proj->projcode)) ? gui_proj_name(static_cast<int>(proj->projcode)) : "";
    std::string plain;
    // Text in brackets is left out, so an explanation in a projection's name adds no initials. The
    // depth count also copes with brackets inside brackets.
    int depth = 0;
    for (char c : name) {
        if (c == '(') ++depth;
        else if (c == ')') --depth;
        else if (depth == 0) plain += c;
    }
    std::vector<std::string> words;
    std::string word;
    // The space added at the end closes the last word, which the loop would otherwise never store.
    for (char c : plain + " ") {
        if (c != ' ') word += c;
        else if (!word.empty()) words.push_back(word), word.clear();
    }
    if (words.empty()) return "";
    if (words.size() == 1) return mklowercopy(words[0]);
    std::string tag;
    for (const std::string& w : words) tag += static_cast<char>(std::tolower(static_cast<unsigned char>(w[0])));
    return tag;
}

// The name the window proposes for the current input, format and system, or "" without a readable
// chart. /charts/12345_1.kap in UTM zone 18 north becomes /charts/12345_1_utm18n.kap when the
// format's extension is .kap and no output folder is remembered.
std::string suggested_output() {
    const std::string input = gtk_entry_get_text(GTK_ENTRY(widgets.input_entry));
    // This reference into the cache stays valid through the next line, because charts_of is asked
    // about the same input again and returns without refilling.
    const std::vector<ChartEntry>& charts = input_charts(input);
    const std::string chart = charts_of(input).first;
    if (chart.empty()) return "";
    const std::string remembered = last_output_folder();
    const bool several = charts.size() > 1;
    // Several charts: their catalogue's folder, or the folder named.
    const std::string own = several ? (is_directory(input.c_str()) ? absolute(input, "")
                                                                   : folder_of(absolute(input, "")))
                                    : folder_of(absolute(chart, ""));
    // A remembered folder wins over the chart's own as long as it still exists.
    const std::string folder = !remembered.empty() && is_directory(remembered.c_str()) ? remembered : own;
    const SinkFormat& format = chosen_format();
    // Several charts with an output each only need the folder; their names come from the charts
    // and the suffix.
    if (several && !format.tiles()) return folder;
    // One tile file for several charts is named after the catalogue or folder, since no single
    // chart stands for it.
    std::string base = base_of(several ? absolute(input, "") : chart);
    const size_t dot = base.rfind('.');
    // A dot at the very start belongs to the name and is not the start of an extension, so such a
    // name is not emptied.
    if (dot != std::string::npos && dot > 0) base.erase(dot);
    // The tiles' system is fixed, so a tag would tell nothing.
    const std::string tag = format.tiles() ? "" : system_tag();
    return folder + "/" + base + (tag.empty() ? "" : "_" + tag) + format.extension;
}

void output_suggest() {
    // During a run the entries keep the names the run was started with.
    if (!widgets.output_entry || running) return;
    const std::string now = gtk_entry_get_text(GTK_ENTRY(widgets.output_entry));
    // Replaces only an empty entry or the window's last suggestion. If "a_geo.kap" was suggested
    // and the user changed it to "mine.kap", the two differ and the typed name stays.
    if (now.empty() || now == output_suggested) {
        output_suggested = suggested_output();
        gtk_entry_set_text(GTK_ENTRY(widgets.output_entry), output_suggested.c_str());
    }
    // The suffix matters to several charts only.
    const std::string suffix = gtk_entry_get_text(GTK_ENTRY(widgets.suffix_entry));
    // The same rule for the suffix, which is a tag such as "_utm18n" for an output folder and
    // empty for a single file.
    if (suffix.empty() || suffix == suffix_suggested) {
        const std::string tag = output_is_folder() ? system_tag() : "";
        suffix_suggested = tag.empty() ? "" : "_" + tag;
        gtk_entry_set_text(GTK_ENTRY(widgets.suffix_entry), suffix_suggested.c_str());
    }
    output_hint_update();
}

void output_hint_update() {
    // The signals of the entries can call for a hint before its label is made.
    if (!widgets.output_hint) return;
    const std::string input = gtk_entry_get_text(GTK_ENTRY(widgets.input_entry));
    const std::string output = gtk_entry_get_text(GTK_ENTRY(widgets.output_entry));
    const std::vector<ChartEntry>& charts = input_charts(input);
    std::string hint;
    if (!charts.empty() && !output.empty()) {
        const SinkFormat& format = chosen_format();
        // Resolved as plan_run does it, so the hint shows the path a run would write to.
        const std::string where = absolute(output, output_base_folder());
        if (output_is_folder()) {
            const std::string suffix = gtk_entry_get_text(GTK_ENTRY(widgets.suffix_entry));
            std::string first;
            // The example comes from the first entry that names a chart. The number in the hint
            // counts every entry, those with a failure included.
            for (const ChartEntry& c : charts)
                if (c.failure.empty() && first.empty())
                    first = get_outfile_in_dir(where, c.path, "") + suffix + format.extension;
            hint = std::to_string(charts.size()) + " charts into " + where +
                   (first.empty() ? "" : ", such as " + base_of(first));
        } else {
            const std::string name = extendify_filename(where, &format).value_or(where);
            hint = "Written as " + name;
            if (access(name.c_str(), F_OK) == 0) hint += " (replacing the file there)";
        }
    }
    gtk_label_set_text(GTK_LABEL(widgets.output_hint), hint.c_str());
    // The label shortens a long path in the middle, and the tooltip shows the whole of it.
    gtk_widget_set_tooltip_text(widgets.output_hint, hint.empty() ? nullptr : hint.c_str());
}

namespace {

// The end of a run: a run that ended leaves the bar full, a cancelled one
// empty, a failed one where it failed. True when the user asked to quit,
// the event loop then ended and no box to show.
bool leave_run(bool failed, bool cancelled) {
    if (cancelled) gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(widgets.progress_bar), 0.0);
    else if (!failed) gui_progress_bar_update(1.0);
    gtk_progress_bar_set_text(GTK_PROGRESS_BAR(widgets.progress_bar), nullptr);
    // Cleared only after the last update of the bar, which lets events through; until then, a
    // click on Run or on the window's close button still finds a run under way.
    running = false;
    // The run may have added files to the folder the charts come from, so the list is read anew.
    forget_charts();
    leave_busy_state();
    // The run put its own charts and output name into the job; clearing them leaves nothing behind
    // for the next.
    widgets.job->inputs.clear();
    widgets.job->outname.clear();
    // A Quit during the run could only ask for a cancel. The conversion has returned by now, so
    // the loop can end.
    if (quit_requested) end_event_loop();
    return quit_requested;
}

// What the conversion said of a failure, without the lines every chart's
// run begins with.
// The lines a run says, kept for the box that says how it ended (the
// desktop starts the window without a terminal, where nobody would read
// them); the empty lines that set a line apart on a terminal go.
DiagnosticsCallback said_lines(std::string* said) {
    // The callback keeps the pointer, so the string must outlive the hooks. Lines made of nothing
    // but newlines are dropped and the rest joined by one newline each: "\n\nno room" is stored as
    // "no room".
    return [said](Severity, const std::string& line) {
        const size_t start = line.find_first_not_of('\n');
        if (start == std::string::npos) return;
        if (!said->empty()) *said += "\n";
        *said += line.substr(start);
    };
}

std::string failure_lines(const std::string& said) {
    std::string out;
    size_t start = 0;
    while (start < said.size()) {
        size_t end = said.find('\n', start);
        // The last line has no newline after it, so it ends with the text.
        if (end == std::string::npos) end = said.size();
        const std::string line = said.substr(start, end - start);
        // A chart's opening line says nothing of what went wrong. What remains is joined without a
        // trailing newline, and may be empty.
        if (line.rfind("working on file ", 0) != 0) out += (out.empty() ? "" : "\n") + line;
        start = end + 1;
    }
    return out;
}

std::string cancelled_text(const std::string& name, bool earlier_kept) {
    return std::string("Processing cancelled! No output file was written") +
           (earlier_kept ? "; the earlier file\n " + name + " \nis left untouched." : ".");
}

// What the user must settle before a run writes into a folder: that it is
// there and may be written in; "" when it may.
std::string folder_problem(const std::string& folder) {
    if (!is_directory(folder.c_str()))
        return "The folder " + folder + " does not exist.\nChoose another output folder, or make "
               "this one first.";
    // Making a file in a folder takes both the right to write and the right to enter it.
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return "The folder " + folder + " cannot be written in.\nChoose a folder you may write in.";
    return "";
}

// Every chart of the input into one tile file, the bar moving over each
// chart's rows in turn; charts the input names but lacks are said at the end.
int run_tiles(const std::vector<ChartEntry>& charts, const std::string& outname, const char* unit) {
    ReprojJob* job = widgets.job;
    // Read when the run starts, after which the controls are greyed, so the options cannot change
    // under it.
    tile_options_read(job->opts);
    job->opts->force = true;  // Run writes what it is asked for, a newer file or not
    std::string why;
    int missing = 0;
    job->inputs.clear();
    // Entries without a chart go straight into the text of the closing box and are counted; the
    // rest become the job's inputs.
    for (const ChartEntry& c : charts) {
        if (c.failure.empty()) job->inputs.push_back(c.path);
        else why += c.failure + "\n", ++missing;
    }
    job->num_inputs = static_cast<int>(job->inputs.size());
    job->outname = outname;
    job->outname_derived = false;
    const int total = static_cast<int>(charts.size());

    running = true;
    enter_busy_state();
    // Charts refused before the first row are not counted in the bar's turns.
    int turns = job->num_inputs, done_charts = 0;
    bool started = false;
    ConversionHooks hooks;
    hooks.progress = [&](int done_rows, int rows) {
        // Set before the test for every hundredth row, so that even a single row counts as a
        // start.
        started = true;
        if (done_rows % 100 != 0) return;
        if (turns > 1) {
            const std::string count = std::string(unit) + " " + std::to_string(done_charts + 1) +
                                      " of " + std::to_string(turns);
            gtk_progress_bar_set_text(GTK_PROGRESS_BAR(widgets.progress_bar), count.c_str());
        }
        // Each chart has an equal share of the bar, whatever its size. With one of four charts
        // done and row 500 of 1000 reached, the fraction is (1 + 0.5) / 4 = 0.375.
        show_progress((done_charts + static_cast<double>(done_rows) / rows) / turns);
    };
    hooks.cancelled = [] { return cancel_requested; };
    hooks.ended = [&](const ChartEnd& end) {
        // A chart refused before the first row gives up its share of the bar. started is never
        // reset, so once rows have been converted the divisor stays fixed and the bar does not
        // jump.
        if (end.result == ChartEnd::Result::converted) ++done_charts;
        else if (!started) --turns;
    };
    bool written = false;
    std::vector<std::pair<int, long long>> levels;
    // Called with the tile counts of each zoom level; from then on the run counts as having
    // written its file, whatever the result code says.
    hooks.tiles_written = [&](const std::vector<std::pair<int, long long>>& made) {
        written = true;
        levels = made;
    };
    // Clears what an earlier run may have left, or this run would stop at once.
    cancel_requested = false;
    // Looked up before the conversion; afterwards there would be no telling an earlier file from a
    // new one.
    const bool earlier = access(outname.c_str(), F_OK) == 0;
    // Starts as a failure, so an input of which no chart can be used is reported as failed without
    // calling the conversion.
    int result = 1;
    std::string said;
    hooks.diagnostics = said_lines(&said);
    if (job->num_inputs > 0) result = convert_to_tiles(job, hooks);
    if (result != 0 && result != kLoopCancelled) why += failure_lines(said) + "\n";
    const bool failed = result != 0 && result != kLoopCancelled;
    // A run that wrote its file counts as ended even if some charts failed, so the bar fills. When
    // the user has asked to quit, no box is shown.
    if (leave_run(failed && !written, result == kLoopCancelled)) return 0;

    const std::string made =
        "\n " + outname + " " + tiles_written_text(levels, job->opts->tile_format);
    while (!why.empty() && why.back() == '\n') why.pop_back();
    if (written) {
        set_last_output_folder(folder_of(outname));
        settings_save();
        preview_load_output(outname, "mbtiles");
    }
    if (result == kLoopCancelled) {
        error_box_full(cancelled_text(outname, earlier).c_str(), GTK_JUSTIFY_CENTER, "Cancelled");
    } else if (!written) {
        error_box_details("The conversion failed; no output file was written.", why.c_str(),
                          GTK_JUSTIFY_CENTER, "Conversion failed");
    } else if (!why.empty()) {
        // Only panels the catalogue names but lacks are missing: the rest went in.
        const bool only_missing = missing > 0 && done_charts == total - missing;
        const std::string text = std::to_string(done_charts) + " of " + std::to_string(total) +
                                 " " + unit + "s went into the tile file; " +
                                 (only_missing ? std::string("the catalogue names ") +
                                                     (missing == 1 ? "a panel that is" : "panels that are") +
                                                     " missing."
                                               : std::string("the rest are not in it.")) +
                                 "\nWritten:" + made;
        ended_box(only_missing ? "Finished" : "Conversion failed", text, why, folder_of(outname));
    } else {
        ended_box("Finished", "Processing complete for output file" + made, "", folder_of(outname));
    }
    // The value says that the run took place, not that it succeeded; the outcome is in the box.
    return 0;
}

// What the Run sequence found, kept while the user is asked to replace files.
struct PlannedRun {
    std::vector<ChartEntry> charts;
    std::vector<std::string> outputs;  // per chart; "" for a failure
    // outname is set for a single file or a tile file, and suffix only for an output folder;
    // folder is set in both cases.
    std::string outname, suffix, extension, folder;
    const SinkFormat* format = nullptr;
    bool several = false;
    const char* unit = "panel";
};

int run_planned(const PlannedRun& plan, GtkWidget* widget);
int plan_run(GtkWidget* widget);

// Nothing thrown may cross the toolkit's C code: it becomes the run's
// failure, in one line.
template <class Body>
int guarded_run(Body body) {
    // Wraps the planning and, after the question about replacing files, the run itself, because
    // that answer arrives in a callback after the first guard has ended.
    try {
        return body();
    } catch (...) {
        const std::string why = exception_text(std::current_exception());
        std::fprintf(stderr, "The run failed: %s\n", why.c_str());
        // If the conversion had started, the window is taken out of its busy state here, or it
        // would stay greyed. During the planning running is still false and there is nothing to
        // undo.
        if (running && leave_run(true, false)) return 0;
        error_box_details("The conversion failed; no output file was written.", why.c_str(),
                          GTK_JUSTIFY_CENTER, "Conversion failed");
        return 1;
    }
}

}  // namespace

// The box comes when the loop has returned and what became of the file is known.
void cancel_button_handler(GtkWidget*) { cancel_requested = true; }

// Moves the bar and then runs every waiting GTK event. Any handler can therefore run before this
// returns, so callers must have their state in order first. A value outside 0 to 1 is reported and
// changes nothing.
void gui_progress_bar_update(double fraction) {
    if (fraction < 0.0 || fraction > 1.0) {
        std::fprintf(stderr, "n = %g, out of range\n", fraction);
        return;
    }
    if (widgets.progress_bar)
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(widgets.progress_bar),
                                      static_cast<float>(fraction));
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// Returns 0 when a run took place, however it ended. It returns 1 when none did, which includes
// the time while the question about replacing files is open.
int run_button_handler(GtkWidget* widget, ProjPanel*) {
    if (running) return 1;
    return guarded_run([widget] { return plan_run(widget); });
}

namespace {

// Goes from the input to the output to the system, and stops at the first problem with one message
// and a result of 1. No output is written before run_planned, though the entry may get its
// extension completed and the units may be switched.
int plan_run(GtkWidget* widget) {
    ReprojJob* job = widgets.job;
    ProjInfo* proj = job->proj;

    const std::string input = gtk_entry_get_text(GTK_ENTRY(widgets.input_entry));
    if (input.empty()) {
        error_box("The input filename was empty. You must enter an input filename.\n");
        return 1;
    }
    PlannedRun plan;
    // A catalogue or a folder stands for its charts, converted in turn.
    plan.charts = BSB_expand_input(input);
    // Several charts are not opened here, as one that cannot be read should not keep the others
    // from being converted; a single one is checked at once below.
    plan.several = plan.charts.size() > 1;
    if (!plan.several) {
        if (!plan.charts[0].failure.empty()) {
            error_box(plan.charts[0].failure.c_str());
            return 1;
        }
        std::string resolved;
        if (!find_raster_source(plan.charts[0].path, &resolved, Context{})) {
            // Tells a name with nothing behind it from a file that is not a chart, since the user
            // has to do something different in each case.
            const bool missing = access(input.c_str(), F_OK) != 0 &&
                                 BSB_chart_file(input).empty();
            const std::string msg =
                missing ? "There is no file or folder named\n" + input + "\nChoose a chart (.kap), a "
                          "catalogue (.bsb) or a folder of charts."
                        : input + " is not a BSB file! Please select\na valid file (usually .kap "
                          "extension)";
            error_box(msg.c_str());
            return 1;
        }
        // The run then opens the very file that was found, not the name as typed.
        plan.charts[0].path = resolved;
    }

    const std::string output = gtk_entry_get_text(GTK_ENTRY(widgets.output_entry));
    plan.format = &getFormatFromCombo(widgets.format_combo);
    const SinkFormat& format = *plan.format;
    // The same rule as output_is_folder(), but taken from the charts just read and not from
    // input_several, which belongs to the input the panels last showed.
    const bool folder_output = plan.several && !format.tiles();
    if (output.empty()) {
        error_box(folder_output ? "The output folder was empty. You must choose an output folder\n"
                                : "The output filename was empty. You must enter an output filename\n");
        return 1;
    }
    if (!folder_output && is_directory(output.c_str())) {
        error_box("The output file is a directory!  It needs to be a file.\n");
        return 1;
    }
    plan.extension = format.extension;
    if (folder_output) {
        plan.folder = absolute(output, output_base_folder());
        plan.suffix = gtk_entry_get_text(GTK_ENTRY(widgets.suffix_entry));
        // A slash would turn the suffix into part of a path and send the outputs to another
        // folder.
        if (plan.suffix.find('/') != std::string::npos) {
            error_box("The suffix is added to each chart's name (_utm makes 12345_1.kap "
                      "12345_1_utm.kap);\nit cannot hold a folder.");
            return 1;
        }
    } else {
        // Also changes the entry, so the user sees the name that is going to be written.
        const std::string extended = extendify_output(widgets.output_entry).value_or(output);
        plan.outname = absolute(extended, output_base_folder());
        plan.folder = folder_of(plan.outname);
    }
    // Asked before the conversion starts, so a missing or write-protected folder is reported at
    // once.
    if (const std::string problem = folder_problem(plan.folder); !problem.empty()) {
        error_box_full(problem.c_str(), GTK_JUSTIFY_CENTER, "Cannot Write There");
        return 1;
    }
    job->opts->format = plan.format->name;
    job->opts->grid_fit = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widgets.fit_all_check))
                              ? GridFit::all
                              : GridFit::best;
    // The word used in the counts during the run and in the closing box: a folder holds charts,
    // while a catalogue or a single file is counted in panels.
    plan.unit = is_directory(input.c_str()) ? "chart" : "panel";

    // Tiles have a fixed system, so the projection, datum and units of the panel are neither read
    // nor checked for them.
    if (!plan.format->tiles()) {
        // A value the panel has just called wrong never reaches a conversion.
        if (proj_parameters_set(static_cast<int>(proj->projcode)) != 0) return 1;
        proj->datum_name = combo_text(widgets.datum_combo);
        proj->datum = getCodeForDatum(proj->datum_name);
        proj->units_name = get_current_units_name();
        proj->units = getCodeForUnits(proj->units_name);
        // Projection code 0, geographic, takes angular units and every other code linear ones.
        // When the units had to be switched, the run stops so that the user can look at the
        // parameters again.
        if (proj->projcode != 0) {
            if (!force_linear_units()) {
                error_box("The units must be some type of linear measure.\nSwitched to meters, please "
                          "check\nthat this is correct and run again.");
                gtk_widget_set_sensitive(widget, TRUE);
                return 1;
            }
        } else if (!force_angle_units()) {
            error_box("The units must be some type of angle.\nSwitched to decimal degrees, please "
                      "check\nthat this is correct and run again.");
            gtk_widget_set_sensitive(widget, TRUE);
            return 1;
        }
    }

    // Each output's name, as the command line names several charts'.
    std::vector<std::string> existing;
    // An entry with a failure gets an empty name, which keeps outputs at the same indices as
    // charts.
    for (const ChartEntry& c : plan.charts) {
        std::string name;
        if (!c.failure.empty()) {
        } else if (plan.format->tiles() || !plan.several) {
            name = plan.outname;
        } else {
            name = get_outfile_in_dir(plan.folder, c.path, "") + plan.suffix + plan.extension;
            // Compared without regard to case, so an output that differs from its chart only in
            // upper and lower case is refused too.
            if (BSB_upper(absolute(name, "")) == BSB_upper(absolute(c.path, ""))) {
                error_box(("The output of " + c.path + " would be the chart itself.\nGive a suffix "
                           "or another output folder.").c_str());
                return 1;
            }
        }
        plan.outputs.push_back(name);
        // With tiles every chart has the same output, so a name already listed is not added again
        // and the question counts files, not charts.
        if (!name.empty() && access(name.c_str(), F_OK) == 0 &&
            std::find(existing.begin(), existing.end(), name) == existing.end())
            existing.push_back(name);
    }
    if (existing.empty()) return run_planned(plan, widget);

    // Nothing is replaced unasked.
    std::string details;
    for (const std::string& e : existing) details += e + "\n";
    // Removes the newline after the last name; the list has at least one name at this point.
    details.pop_back();
    const std::string question =
        existing.size() == 1
            ? "Replace \"" + base_of(existing[0]) + "\"?\nA file of that name is already in " +
                  folder_of(existing[0]) + ";\nreplacing it overwrites what it holds."
            : "Replace " + std::to_string(existing.size()) + " files in " + plan.folder +
                  "?\nFiles of these names are already there; replacing them overwrites them.";
    message_box("Replace Files?", question.c_str(), existing.size() == 1 ? nullptr : details.c_str(),
                GTK_JUSTIFY_CENTER, {{"_Cancel", kBoxClose}, {"_Replace", 1, true}},
                [plan, widget](int answer) {
                    if (answer == 1)
                        guarded_run([&plan, widget] { return run_planned(plan, widget); });
                });
    // Nothing has been run yet; a Replace starts the run from the callback.
    return 1;
}

int run_planned(const PlannedRun& plan, GtkWidget*) {
    ReprojJob* job = widgets.job;
    preview_stop();  // no decode beside the conversion's own reading
    if (plan.format->tiles()) return run_tiles(plan.charts, plan.outname, plan.unit);

    running = true;
    enter_busy_state();
    const int total = static_cast<int>(plan.charts.size());
    // Declared outside the loop because the progress hook below reads it by reference.
    int current = 0;
    std::vector<Written> written;
    std::string why;  // the conversion's own words on what failed
    int failed = 0, missing = 0;
    bool loop_failed = false;
    bool cancelled = false, earlier_kept = false;
    std::string cancelled_name;
    // The bar moves every hundred rows, over all the charts; the events it
    // lets through may ask to cancel, which takes effect after the row.
    ConversionHooks hooks;
    hooks.progress = [&](int done_rows, int rows) {
        // The charts converted so far plus the part of this one. The third of four charts at row
        // 300 of 600 gives (2 + 0.5) / 4 = 0.625.
        if (done_rows % 100 == 0) show_progress((current + static_cast<double>(done_rows) / rows) / total);
    };
    hooks.cancelled = [] { return cancel_requested; };
    // Only finished outputs are collected, with the size the conversion reports; failures are
    // counted from the result of main_loop below.
    hooks.ended = [&](const ChartEnd& end) {
        if (end.result == ChartEnd::Result::converted)
            written.push_back({end.output, end.columns, end.rows});
    };
    std::string said;
    hooks.diagnostics = said_lines(&said);
    // Cleared here and not in the loop, so that a cancel stops all the charts and not just the one
    // under way.
    cancel_requested = false;
    for (; current < total && !cancel_requested; ++current) {
        const ChartEntry& chart = plan.charts[static_cast<size_t>(current)];
        if (plan.several) {
            const std::string count = std::string(plan.unit) + " " + std::to_string(current + 1) +
                                      " of " + std::to_string(total);
            gtk_progress_bar_set_text(GTK_PROGRESS_BAR(widgets.progress_bar), count.c_str());
        }
        if (!chart.failure.empty()) {
            // Counted as failed and as missing: when the two numbers are equal at the end, no
            // conversion as such has failed.
            ++failed;
            ++missing;
            why += chart.failure + "\n";
            continue;
        }
        const std::string& name = plan.outputs[static_cast<size_t>(current)];
        // Each chart is a job with a single input, so that it gets an output of its own and its
        // failure does not touch the others.
        job->inputs.assign(1, chart.path);
        job->num_inputs = 1;
        job->outname = name;
        // Names the window makes for several charts are refused where a
        // link stands, as the command line's are.
        job->outname_derived = plan.several;
        // Has to be asked before the conversion, as it decides whether the cancel message speaks
        // of an earlier file left as it was.
        const bool earlier = access(name.c_str(), F_OK) == 0;
        // Emptied for each chart, so that the lines of one that went well do not turn up in the
        // failure text of the next.
        said.clear();
        const int result = main_loop(job, hooks);
        if (result == kLoopCancelled) {
            cancelled = true;
            cancelled_name = name;
            earlier_kept = earlier;
        } else if (result != 0) {
            ++failed;
            // Kept apart from failed, because missing panels alone should not leave the bar short
            // of the end.
            loop_failed = true;
            why += failure_lines(said) + "\n";
        }
    }
    if (leave_run(loop_failed, cancelled)) return 0;
    if (!written.empty()) {
        set_last_output_folder(plan.folder);
        settings_save();
        // The size goes along for formats such as raw, whose files have no header to read it from.
        preview_load_output(written.front().name, plan.format->name, written.front().columns,
                            written.front().rows);
    }
    const std::string list = written_list(written, *plan.format);
    while (!why.empty() && why.back() == '\n') why.pop_back();
    if (cancelled) {
        std::string text = cancelled_text(cancelled_name, earlier_kept);
        if (!written.empty()) text += "\nWritten before the cancel:" + list;
        error_box_full(text.c_str(), GTK_JUSTIFY_CENTER, "Cancelled");
    } else if (failed > 0) {
        std::string text = "The conversion failed; no output file was written.";
        // Only panels the catalogue names but lacks are missing: every chart
        // there was converted.
        const bool only_missing = failed == missing && !written.empty();
        if (plan.several)
            text = std::to_string(written.size()) + " of " + std::to_string(total) + " " + plan.unit +
                   "s converted; " +
                   (only_missing ? std::string("the catalogue names ") +
                                       (missing == 1 ? "a panel that is" : "panels that are") + " missing."
                                 : std::string("no output file was written for the rest."));
        if (!written.empty()) text += "\nWritten:" + list;
        const char* title = only_missing ? "Finished" : "Conversion failed";
        // With nothing written there is no reason to offer the folder, so the plain error box is
        // used.
        if (written.empty()) error_box_details(text.c_str(), why.c_str(), GTK_JUSTIFY_CENTER, title);
        else ended_box(title, text, why, plan.folder);
    } else {
        ended_box("Finished",
                  std::string("Processing complete for output file") + (plan.several ? "s" : "") + list,
                  "", plan.folder);
    }
    return 0;
}

}  // namespace

// Builds everything in a fixed order: widgets, layout, signals, the starting state, and the saved
// settings last. It gives false only when no display can be opened, and then nothing has been
// made.
bool gui_build(ReprojJob* job, int* argc, char*** argv) {
    // gtk_init would end the program without a display; this form returns, so that gui_setup can
    // point to the command line.
    if (!gtk_init_check(argc, argv)) return false;
    widgets.job = job;
    // Static, because the job keeps the pointer after this function has returned. It is used only
    // when the caller brings no projection of its own.
    static ProjInfo gui_proj;
    if (!job->proj) job->proj = &gui_proj;
    ProjInfo* proj = job->proj;
    proj->datum = 0;
    for (double& p : proj->params) p = 0.0;

    std::fprintf(stderr, "This is the GUI version of the Vorenza.\n");
    std::fprintf(stderr, "Please do not close this console window (it may be iconified).\n");
    std::fprintf(stderr, "Some status messages may appear here but may be ignored.\n");

    GtkWidget* win = widgets.main_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(win), 1180, 800);

    // The header bar: the logo (About), Run as the suggested action, the menu.
    widgets.header_bar = gtk_header_bar_new();
    GtkHeaderBar* bar = GTK_HEADER_BAR(widgets.header_bar);
    gtk_header_bar_set_title(bar, "Vorenza");
    gtk_header_bar_set_subtitle(bar, "Raster chart reprojection");
    gtk_header_bar_set_show_close_button(bar, TRUE);
    // The header bar's title is the window's: the program's name, the
    // chart's under it (the version is in About).
    gtk_window_set_titlebar(GTK_WINDOW(win), widgets.header_bar);
    widgets.run_button = gtk_button_new_with_mnemonic("_Run");
    gtk_style_context_add_class(gtk_widget_get_style_context(widgets.run_button), "suggested-action");
    gtk_widget_set_tooltip_text(widgets.run_button, "Convert the chart into the output (Alt+R)");
    widgets.menu_button = gtk_menu_button_new();
    gtk_button_set_image(GTK_BUTTON(widgets.menu_button),
                         gtk_image_new_from_icon_name("open-menu-symbolic", GTK_ICON_SIZE_BUTTON));
    gtk_widget_set_tooltip_text(widgets.menu_button, "Menu (F10)");
    accessible_name(widgets.menu_button, "Main menu");
    widgets.logo_button = gtk_button_new();
    gtk_button_set_relief(GTK_BUTTON(widgets.logo_button), GTK_RELIEF_NONE);
    gtk_widget_set_tooltip_text(widgets.logo_button, "About Vorenza");
    accessible_name(widgets.logo_button, "About Vorenza");
    gtk_header_bar_pack_start(bar, widgets.logo_button);
    // Widgets packed at the end are placed from the right edge inwards, so the menu comes
    // outermost and Run to its left.
    gtk_header_bar_pack_end(bar, widgets.menu_button);
    gtk_header_bar_pack_end(bar, widgets.run_button);

    // The menu: Ctrl+O and Ctrl+Q as in other programs.
    GtkAccelGroup* keys = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(win), keys);
    GtkWidget* menu = gtk_menu_new();
    widgets.menu_open = menu_entry(menu, "_Open Chart…");
    widgets.menu_run = menu_entry(menu, "_Run");
    menu_separator(menu);
    widgets.menu_formats = menu_entry(menu, "_Formats");
    widgets.menu_datums = menu_entry(menu, "_Datum Transforms");
    widgets.menu_state_plane = menu_entry(menu, "_State Plane");
    menu_separator(menu);
    widgets.menu_about = menu_entry(menu, "_About Vorenza");
    widgets.menu_quit = menu_entry(menu, "_Quit");
    gtk_menu_set_accel_group(GTK_MENU(menu), keys);
    gtk_widget_add_accelerator(widgets.menu_open, "activate", keys, GDK_KEY_o, GDK_CONTROL_MASK,
                               GTK_ACCEL_VISIBLE);
    gtk_widget_add_accelerator(widgets.menu_quit, "activate", keys, GDK_KEY_q, GDK_CONTROL_MASK,
                               GTK_ACCEL_VISIBLE);
    // The window and the menu hold references of their own by now, so this one is given up.
    g_object_unref(keys);
    // A menu is not inside the window's widget tree, so the show_all on the window further down
    // does not reach its entries.
    gtk_widget_show_all(menu);
    gtk_menu_button_set_popup(GTK_MENU_BUTTON(widgets.menu_button), menu);

    widgets.input_entry = gtk_entry_new();
    widgets.output_entry = gtk_entry_new();
    widgets.suffix_entry = gtk_entry_new();
    widgets.input_browse = gtk_button_new_with_mnemonic("_Browse…");
    widgets.output_browse = gtk_button_new_with_mnemonic("Bro_wse…");
    accessible_name(widgets.input_entry, "Chart");
    accessible_name(widgets.input_browse, "Choose a chart");
    accessible_name(widgets.output_browse, "Choose where the output goes");
    accessible_name(widgets.suffix_entry, "Suffix");
    widgets.proj_combo = combo_new_with_list(getProjList());
    widgets.datum_combo = combo_new_with_list(getDatumList());
    widgets.format_combo = combo_new_with_list(getFormatsList());
    widgets.units_combo = combo_new_with_list(getUnitsList());
    accessible_name(widgets.proj_combo, "Projection");
    accessible_name(widgets.datum_combo, "Datum");
    accessible_name(widgets.units_combo, "Units");
    accessible_name(widgets.format_combo, "File format");

    // What the chart says is read, not edited: no caret, no Tab stop.
    widgets.info_text = gtk_text_view_new();
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(widgets.info_text), GTK_WRAP_WORD_CHAR);
    gtk_text_view_set_editable(GTK_TEXT_VIEW(widgets.info_text), FALSE);
    gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(widgets.info_text), FALSE);
    gtk_text_view_set_left_margin(GTK_TEXT_VIEW(widgets.info_text), 6);
    gtk_widget_set_can_focus(widgets.info_text, FALSE);
    accessible_name(widgets.info_text, "Chart information");
    GtkWidget* info_scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_widget_set_size_request(info_scroll, 250, 150);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(info_scroll), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(info_scroll), GTK_SHADOW_IN);
    gtk_widget_set_can_focus(info_scroll, FALSE);
    gtk_widget_set_can_focus(gtk_scrolled_window_get_hscrollbar(GTK_SCROLLED_WINDOW(info_scroll)), FALSE);
    gtk_widget_set_can_focus(gtk_scrolled_window_get_vscrollbar(GTK_SCROLLED_WINDOW(info_scroll)), FALSE);
    gtk_container_add(GTK_CONTAINER(info_scroll), widgets.info_text);

    widgets.progress_bar = gtk_progress_bar_new();
    gtk_progress_bar_set_show_text(GTK_PROGRESS_BAR(widgets.progress_bar), TRUE);  // "NN %"
    accessible_name(widgets.progress_bar, "Progress");
    widgets.cancel_button = gtk_button_new_with_mnemonic("_Cancel");
    gtk_widget_set_tooltip_text(widgets.cancel_button, "Stop the conversion; nothing of it is kept");
    widgets.time_left = gtk_label_new("");
    // Room for 18 characters, the length of "A few seconds left", is kept even while the label is
    // empty, so the bar does not change its length each time the text comes and goes.
    gtk_label_set_width_chars(GTK_LABEL(widgets.time_left), 18);
    gtk_label_set_xalign(GTK_LABEL(widgets.time_left), 1.0f);

    gtk_widget_set_tooltip_text(widgets.input_entry,
                                "The chart to convert (.kap), or a catalogue (.bsb) or a folder "
                                "whose charts are converted one after another; a file dropped on "
                                "the window goes here");
    gtk_widget_set_tooltip_text(widgets.output_entry,
                                "The output file; its extension follows the File Format. For a "
                                "catalogue or a folder: the folder the outputs go into, each "
                                "named after its chart with the suffix. Enter runs.");
    gtk_widget_set_tooltip_text(widgets.suffix_entry,
                                "Added to each chart's name: _utm makes 12345_1.kap into "
                                "12345_1_utm.kap");
    gtk_widget_set_tooltip_text(widgets.datum_combo,
                                "The datum of the output. The chart is shifted from its own datum "
                                "with the NADCON grids between NAD27 and NAD83, with Molodensky's "
                                "formulas otherwise (see the menu, Datum Transforms)");

    // The widget tree: the settings in reading order on the left, the chart
    // on the right taking what room the window has to spare, the progress
    // along the bottom.
    GtkWidget* top = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_container_set_border_width(GTK_CONTAINER(top), 12);
    gtk_container_add(GTK_CONTAINER(win), top);
    GtkWidget* columns = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 18);
    gtk_box_pack_start(GTK_BOX(top), columns, TRUE, TRUE, 0);

    GtkWidget* left = gtk_box_new(GTK_ORIENTATION_VERTICAL, 18);
    gtk_widget_set_name(left, "vertical box one");
    gtk_widget_set_size_request(left, 470, -1);
    gtk_widget_set_hexpand(left, FALSE);  // its entries' own wish to grow stays inside it
    gtk_box_pack_start(GTK_BOX(columns), left, FALSE, FALSE, 0);

    // Chart.
    GtkWidget* in_grid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(in_grid), 6);
    gtk_widget_set_hexpand(widgets.input_entry, TRUE);
    gtk_grid_attach(GTK_GRID(in_grid), mnemonic_label("C_hart", widgets.input_entry), 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(in_grid), widgets.input_entry, 1, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(in_grid), widgets.input_browse, 2, 0, 1, 1);
    gtk_box_pack_start(GTK_BOX(left), framed("Input", in_grid), FALSE, FALSE, 0);

    // Output system: the finder, then the lists.
    widgets.output_info_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    GtkWidget* oi = widgets.output_info_box;
    gtk_box_pack_start(GTK_BOX(oi), finder_new(), FALSE, FALSE, 0);
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
    const struct {
        const char* label;
        GtkWidget* combo;
    } lists[] = {{"_Projection", widgets.proj_combo},
                 {"_Datum", widgets.datum_combo},
                 {"_Units", widgets.units_combo}};
    int row = 0;
    for (const auto& l : lists) {
        GtkWidget* label = mnemonic_label(l.label, l.combo);
        // A cell of its own, greyed out for map tiles without touching the
        // list's own state (the datum's is the projection's to set).
        GtkWidget* cell = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_box_pack_start(GTK_BOX(cell), l.combo, TRUE, TRUE, 0);
        gtk_widget_set_hexpand(cell, TRUE);
        gtk_grid_attach(GTK_GRID(grid), label, 0, row, 1, 1);
        gtk_grid_attach(GTK_GRID(grid), cell, 1, row, 1, 1);
        // The label and the cell are both recorded, and tiles_mode_update greys or restores them
        // together.
        widgets.projection_rows.insert(widgets.projection_rows.end(), {label, cell});
        ++row;
    }
    gtk_box_pack_start(GTK_BOX(oi), grid, FALSE, FALSE, 0);
    widgets.fit_all_check = gtk_check_button_new_with_label("fit the grid to all reference points");
    gtk_widget_set_tooltip_text(widgets.fit_all_check,
                                "Place the chart by a grid fitted to all its REF points rather "
                                "than the grid its header gives. Unticked, the fitted grid is "
                                "used where the header's misses a REF point by more than a pixel "
                                "and the fitted one does better (Worst REF residual, under Input "
                                "Info)");
    gtk_box_pack_start(GTK_BOX(oi), widgets.fit_all_check, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(left), framed("Output System", oi), FALSE, FALSE, 0);

    // The projection's parameters, or the tile options, in a room of their
    // own: a taller panel scrolls rather than resizing the window.
    panel.proj = proj;
    panel.panel_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    panel.angle_row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    panel.param_row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_box_pack_start(GTK_BOX(panel.panel_box), panel.angle_row, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(panel.panel_box), panel.param_row, FALSE, FALSE, 0);
    widgets.params_scroll = gtk_scrolled_window_new(nullptr, nullptr);
    // Scrolls only downwards; without a horizontal bar the panel's width counts in the layout and
    // nothing is cut off at the side.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(widgets.params_scroll), GTK_POLICY_NEVER,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(widgets.params_scroll), 150);
    gtk_widget_set_vexpand(widgets.params_scroll, TRUE);
    gtk_widget_set_can_focus(widgets.params_scroll, FALSE);
    gtk_container_add(GTK_CONTAINER(widgets.params_scroll), panel.panel_box);
    widgets.proj_frame = framed("Projection Parameters", widgets.params_scroll);
    // Both frames sit in the same box and tiles_mode_update shows one of them at a time, so each
    // gets the whole room.
    GtkWidget* room = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(room), widgets.proj_frame, TRUE, TRUE, 0);
    widgets.tiles_frame = framed("Map Tiles", tile_options_new());
    gtk_box_pack_start(GTK_BOX(room), widgets.tiles_frame, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(left), room, TRUE, TRUE, 0);
    // Gives the code outside this file its way to the panel.
    widgets.panel = &panel;

    // Output: the format, where it goes, the suffix of several charts.
    GtkWidget* out_grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(out_grid), 6);
    gtk_grid_set_column_spacing(GTK_GRID(out_grid), 12);
    widgets.output_label = mnemonic_label("Output _file", widgets.output_entry);
    GtkWidget* out_row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_box_pack_start(GTK_BOX(out_row), widgets.output_entry, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(out_row), widgets.output_browse, FALSE, FALSE, 0);
    gtk_widget_set_hexpand(out_row, TRUE);
    gtk_grid_attach(GTK_GRID(out_grid), mnemonic_label("File f_ormat", widgets.format_combo), 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(out_grid), widgets.format_combo, 1, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(out_grid), widgets.output_label, 0, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(out_grid), out_row, 1, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(out_grid), mnemonic_label("Suffi_x", widgets.suffix_entry), 0, 2, 1, 1);
    gtk_grid_attach(GTK_GRID(out_grid), widgets.suffix_entry, 1, 2, 1, 1);
    widgets.output_hint = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(widgets.output_hint), 0.0f);
    gtk_label_set_ellipsize(GTK_LABEL(widgets.output_hint), PANGO_ELLIPSIZE_MIDDLE);
    // Its width is the column's whatever it says: a long path is shortened.
    gtk_label_set_width_chars(GTK_LABEL(widgets.output_hint), 20);
    gtk_label_set_max_width_chars(GTK_LABEL(widgets.output_hint), 20);
    gtk_style_context_add_class(gtk_widget_get_style_context(widgets.output_hint), "dim-label");
    gtk_grid_attach(GTK_GRID(out_grid), widgets.output_hint, 0, 3, 2, 1);
    widgets.output_frame = framed("Output", out_grid);
    gtk_box_pack_start(GTK_BOX(left), widgets.output_frame, FALSE, FALSE, 0);

    // The chart, and what its header says.
    GtkWidget* right = gtk_box_new(GTK_ORIENTATION_VERTICAL, 18);
    gtk_box_pack_start(GTK_BOX(columns), right, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(right), framed("Preview", preview_new()), TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(right), framed("Input Info", info_scroll), FALSE, FALSE, 0);

    // Progress, at the natural size of its button.
    GtkWidget* progress_row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_widget_set_valign(widgets.progress_bar, GTK_ALIGN_CENTER);
    gtk_box_pack_start(GTK_BOX(progress_row), widgets.progress_bar, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(progress_row), widgets.time_left, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(progress_row), widgets.cancel_button, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(top), progress_row, FALSE, FALSE, 0);

    gtk_widget_show(win);
    // Without a logo the button merely stays without a picture. The image and the window take
    // references of their own, so both pixbufs are released at the end.
    if (GdkPixbuf* logo = gdk_pixbuf_new_from_xpm_data(const_cast<const char**>(logo_xpm()))) {
        GdkPixbuf* small = gdk_pixbuf_scale_simple(logo, 24, 24, GDK_INTERP_BILINEAR);
        gtk_button_set_image(GTK_BUTTON(widgets.logo_button), gtk_image_new_from_pixbuf(small));
        gtk_button_set_always_show_image(GTK_BUTTON(widgets.logo_button), TRUE);
        gtk_window_set_icon(GTK_WINDOW(win), logo);
        g_object_unref(small);
        g_object_unref(logo);
    }

    // Signals.
    g_signal_connect_swapped(widgets.input_entry, "activate", G_CALLBACK(input_changed), nullptr);
    g_signal_connect(widgets.input_entry, "focus-out-event", G_CALLBACK(input_focus_out), nullptr);
    g_signal_connect(widgets.output_entry, "activate", G_CALLBACK(output_activated), &panel);
    g_signal_connect(widgets.output_entry, "focus-out-event", G_CALLBACK(output_focus_out),
                     widgets.output_entry);
    // Also emitted when the window itself sets the text, so the hint follows suggested names as
    // well as typed ones.
    g_signal_connect(widgets.output_entry, "changed", G_CALLBACK(output_edited), nullptr);
    g_signal_connect(widgets.suffix_entry, "changed", G_CALLBACK(output_edited), nullptr);
    // Both signals are needed: delete-event can still refuse to close and finds the widgets alive,
    // while destroy also covers a window that goes away without being asked.
    g_signal_connect(win, "delete-event", G_CALLBACK(window_delete), nullptr);
    g_signal_connect(win, "destroy", G_CALLBACK(window_destroy), nullptr);
    g_signal_connect(win, "key-press-event", G_CALLBACK(window_key), nullptr);
    g_signal_connect(widgets.input_browse, "clicked", G_CALLBACK(browse), widgets.input_browse);
    g_signal_connect(widgets.output_browse, "clicked", G_CALLBACK(browse), widgets.output_browse);
    g_signal_connect(widgets.run_button, "clicked", G_CALLBACK(run_activated), &panel);
    g_signal_connect(widgets.cancel_button, "clicked", G_CALLBACK(cancel_clicked), nullptr);
    g_signal_connect(widgets.format_combo, "changed", G_CALLBACK(format_changed), nullptr);
    g_signal_connect(widgets.proj_combo, "changed", G_CALLBACK(proj_combo_handler), &panel);
    g_signal_connect_swapped(widgets.datum_combo, "changed", G_CALLBACK(panel_changed), nullptr);
    g_signal_connect_swapped(widgets.units_combo, "changed", G_CALLBACK(panel_changed), nullptr);
    g_signal_connect(widgets.menu_about, "activate", G_CALLBACK(show_about), nullptr);
    g_signal_connect(widgets.logo_button, "clicked", G_CALLBACK(show_about), nullptr);
    g_signal_connect(widgets.menu_formats, "activate", G_CALLBACK(show_formats), nullptr);
    g_signal_connect(widgets.menu_datums, "activate", G_CALLBACK(show_datums), nullptr);
    g_signal_connect(widgets.menu_state_plane, "activate", G_CALLBACK(show_state_plane), nullptr);
    g_signal_connect(widgets.menu_open, "activate", G_CALLBACK(open_input), nullptr);
    g_signal_connect(widgets.menu_quit, "activate", G_CALLBACK(quit_activated), nullptr);
    g_signal_connect(widgets.menu_run, "activate", G_CALLBACK(run_activated), &panel);
    accept_drops(win);
    accept_drops(widgets.input_entry);

    // Shows both the projection's frame and the tiles' one; tiles_mode_update must come after it
    // to hide the one that does not apply.
    gtk_widget_show_all(win);
    // No run is under way, so Cancel starts greyed, the opposite of the other controls.
    gtk_widget_set_sensitive(widgets.cancel_button, FALSE);
    tiles_mode_update();
    // Starts with the labels and the greyed suffix of a single output file, until an input with
    // several charts is given.
    output_frame_for(false);
    set_cursor(GDK_LEFT_PTR);
    // Starts with the geographic system, so that a panel is there even when there are no saved
    // settings.
    gui_proj_sel(GEO, &panel, gctp_projection(GEO)->header[0]);
    // Comes last because it restores values through the widgets and counts on their handlers being
    // connected.
    settings_load();
    return true;
}

// Runs the window from start to end and returns the exit status: 1 without a display, 0 once the
// event loop has ended.
int gui_setup(ReprojJob* job, int argc, char** argv) {
    if (!gui_build(job, &argc, &argv)) {
        std::fprintf(stderr,
                     "%s: the window needs an X display, and none could be opened; for the "
                     "command line see %s -h\n",
                     argc > 0 && argv[0] ? argv[0] : "vorenza",
                     argc > 0 && argv[0] ? argv[0] : "vorenza");
        return 1;
    }
    // Nothing in the window reads the terminal it may have been started
    // from; an output that cannot be opened must not wait there for a name.
    const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_fd >= 0) {
        // Reads from standard input now meet an end of file at once. The copy made by dup2 does
        // not carry the close-on-exec flag, so programs started from the window get the same empty
        // input.
        dup2(null_fd, 0);
        close(null_fd);
    }
    // If Quit came while the window was being built, there was no loop to end; starting one now
    // would leave it running with nothing to stop it.
    if (!quit_requested) gtk_main();
    // The preview is stopped once no event loop is left to serve it.
    preview_stop();
    return 0;
}

// Only hands gui_setup over; GTK is not touched until the driver calls it.
void gui_register() { set_window_entry(gui_setup); }
