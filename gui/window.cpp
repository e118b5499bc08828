// The main window: its widgets and signals, file selection, output naming,
// and the Run sequence with its busy state, progress, Cancel and the box that
// says how the run ended.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "bsb/bsb.h"
#include "driver/driver.h"
#include "gctp/text.h"
#include "gui/capture.h"
#include "gui/gui.h"
#include "gui/logo.h"
#include "output/naming.h"

namespace {

GuiWidgets widgets;
ProjPanel panel;
gulong quit_handler = 0;
gulong cancel_handler = 0;
bool running = false;
bool cancel_requested = false;  // Cancel or Quit during a run; the loop asks
bool quit_requested = false;
bool thanked = false;
bool input_several = false;  // the input stands for several charts

void set_cursor(GdkCursorType type) {
    GdkWindow* win = gtk_widget_get_window(widgets.main_window);
    if (!win) return;
    GdkCursor* cursor = gdk_cursor_new_for_display(gdk_window_get_display(win), type);
    gdk_window_set_cursor(win, cursor);
    g_object_unref(cursor);
    gdk_display_flush(gdk_window_get_display(win));
}

void end_event_loop() {
    if (gtk_main_level() > 0) gtk_main_quit();
}

void quit_clicked(GtkWidget*, gpointer) { print_and_quit(); }
void cancel_clicked(GtkWidget* w, gpointer) { cancel_button_handler(w); }

gboolean window_delete(GtkWidget*, GdkEvent*, gpointer) {
    print_and_quit();
    // During a run the window stays until the loop has returned.
    return running ? TRUE : FALSE;
}

void window_destroy(GtkWidget*, gpointer) {
    widgets.main_window = nullptr;
    print_and_quit();
}

gboolean info_focus_out(GtkWidget*, GdkEvent*, gpointer view) {
    load_info_handler(GTK_WIDGET(view));
    return FALSE;
}

gboolean output_focus_out(GtkWidget*, GdkEvent*, gpointer entry) {
    extendify_output_f(GTK_WIDGET(entry));
    return FALSE;
}

void run_activated(GtkWidget* w, gpointer data) { run_button_handler(w, static_cast<ProjPanel*>(data)); }

void show_about(GtkWidget*, gpointer) { about_box_show(); }
void show_formats(GtkWidget*, gpointer) { file_formats_box_show(); }
void show_datums(GtkWidget*, gpointer) { datum_info_box_show(); }
void show_state_plane(GtkWidget*, gpointer) { state_plane_about(); }

GtkWidget* framed(const char* title, GtkWidget* child) {
    GtkWidget* frame = gtk_frame_new(title);
    gtk_container_add(GTK_CONTAINER(frame), child);
    return frame;
}

GtkWidget* file_selector(const char* title, GtkFileChooserAction action, GtkWidget** ok,
                         GtkWidget** cancel) {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(title, GTK_WINDOW(widgets.main_window), action,
                                                    nullptr, nullptr);
    *cancel = gtk_dialog_add_button(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL);
    *ok = gtk_dialog_add_button(GTK_DIALOG(dialog), "_OK", GTK_RESPONSE_ACCEPT);
    g_signal_connect(dialog, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
    return dialog;
}

GtkWidget* menu_entry(GtkWidget* menu, const char* label) {
    GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    return item;
}

void add_filter(GtkWidget* chooser, const char* name, std::initializer_list<const char*> patterns) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name);
    for (const char* p : patterns) gtk_file_filter_add_pattern(filter, p);
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
}

void open_input(GtkWidget*, gpointer) { browse(nullptr, widgets.input_browse); }

void format_changed(GtkWidget*, gpointer) {
    tiles_mode_update();
    output_frame_for(input_several);
}

// The controls whose change could not reach a run under way.
void set_controls_sensitive(bool on) {
    for (GtkWidget* w : {widgets.input_entry, widgets.input_browse, widgets.output_entry,
                         widgets.output_browse, widgets.output_info_box, panel.panel_box,
                         gtk_bin_get_child(GTK_BIN(widgets.tiles_frame)),
                         widgets.run_button, widgets.menu_run, widgets.menu_open,
                         widgets.input_selector, widgets.output_selector})
        gtk_widget_set_sensitive(w, on ? TRUE : FALSE);
}

void enter_busy_state() {
    set_cursor(GDK_WATCH);
    set_controls_sensitive(false);
    gtk_button_set_label(GTK_BUTTON(widgets.quit_button), "_Cancel");
    if (quit_handler) g_signal_handler_disconnect(widgets.quit_button, quit_handler);
    quit_handler = 0;
    cancel_handler =
        g_signal_connect(widgets.quit_button, "clicked", G_CALLBACK(cancel_clicked), nullptr);
}

void leave_busy_state() {
    set_cursor(GDK_LEFT_PTR);
    set_controls_sensitive(true);
    gtk_button_set_label(GTK_BUTTON(widgets.quit_button), "_Quit");
    if (cancel_handler) g_signal_handler_disconnect(widgets.quit_button, cancel_handler);
    cancel_handler = 0;
    quit_handler = g_signal_connect(widgets.quit_button, "clicked", G_CALLBACK(quit_clicked), nullptr);
}

// An output the loop finished, with its size.
struct Written {
    std::string name;
    int columns = 0, rows = 0;
};

// One output a line pair; a raw output's bytes too, since its size is all a
// reader has to go by.
std::string written_list(const std::vector<Written>& written, char format) {
    std::string text;
    for (const Written& w : written) {
        text += "\n " + w.name + " \n" + std::to_string(w.columns) + " columns x " +
                std::to_string(w.rows) + " rows";
        if (format == 'r')
            text += " (" + std::to_string(static_cast<long long>(w.columns) * w.rows) + " bytes)";
    }
    if (format == 'r' && !written.empty())
        text += "\nRaw bytes: one byte a pixel (its colour index), a row of columns after another "
                "from the top, no header.";
    return text;
}

}  // namespace

GuiWidgets& gui_widgets() { return widgets; }
bool gui_running() { return running; }
bool gui_quit_requested() { return quit_requested; }

std::string mklowercopy(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

int strlowercmp(const std::string& a, const std::string& b) {
    return mklowercopy(a) == mklowercopy(b) ? 0 : 1;
}

int is_directory(const char* path) {
    struct stat st;
    if (!path || stat(path, &st) != 0) return 0;
    return S_ISDIR(st.st_mode) ? 1 : 0;
}

std::optional<std::string> extendify_filename(const std::string& name, char code) {
    const char* selected = getExtensionForFormat(code);
    if (!selected) return std::nullopt;
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
        const std::string suffix = name.substr(dot);
        bool other = false;
        for (const std::string& format : getFormatsList()) {
            const char c = getCodeForFormats(format);
            if (strlowercmp(suffix, getExtensionForFormat(c)) != 0) continue;
            if (c == code) return name;
            other = true;
        }
        if (other) return name.substr(0, dot) + selected;
    }
    return name + selected;
}

std::optional<std::string> extendify_output(GtkWidget* entry) {
    const std::string text = gtk_entry_get_text(GTK_ENTRY(entry));
    if (text.empty()) return std::nullopt;
    std::optional<std::string> name =
        extendify_filename(text, getCodeForFormatFromCombo(widgets.format_combo));
    if (name && *name != text) gtk_entry_set_text(GTK_ENTRY(entry), name->c_str());
    return name;
}

void extendify_output_f(GtkWidget* entry) { extendify_output(entry); }

void print_and_quit() {
    if (!thanked) {
        std::printf("Thank you for using this program.\n");
        std::fflush(stdout);
        thanked = true;
    }
    quit_requested = true;
    // A running conversion is cancelled first; the Run handler ends the event
    // loop when the conversion loop has returned.
    if (running) cancel_requested = true;
    else end_event_loop();
}

void browse(GtkWidget*, GtkWidget* which) {
    const bool input = which == widgets.input_browse;
    if (!input && which != widgets.output_browse) return;
    GtkWidget* chooser = input ? widgets.input_selector : widgets.output_selector;
    const char* text = gtk_entry_get_text(GTK_ENTRY(input ? widgets.input_entry : widgets.output_entry));
    // From the name in the entry: its file, or its folder.
    if (*text) {
        gchar* path = g_canonicalize_filename(text, nullptr);
        gchar* folder = g_path_get_dirname(path);
        gchar* base = g_path_get_basename(path);
        if (input && g_file_test(path, G_FILE_TEST_IS_REGULAR)) {
            gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), path);
        } else if (g_file_test(folder, G_FILE_TEST_IS_DIR)) {
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder);
            if (!input) gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), base);
        }
        g_free(base);
        g_free(folder);
        g_free(path);
    }
    gtk_widget_show(chooser);
}

void output_frame_for(bool several) {
    input_several = several;
    // Map tiles of several charts still go into one file.
    several = several && getCodeForFormatFromCombo(widgets.format_combo) != 'M';
    if (widgets.output_frame)
        gtk_frame_set_label(GTK_FRAME(widgets.output_frame),
                            several ? "Output Suffix [added to each chart's name]" : "Output File");
}

void input_file_ok(GtkWidget*, GtkWidget* selector) {
    gtk_widget_hide(selector);
    gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(selector));
    const std::string name = chosen ? chosen : "";
    g_free(chosen);
    if (selector == widgets.input_selector) {
        gtk_entry_set_text(GTK_ENTRY(widgets.input_entry), name.c_str());
        return;
    }
    gtk_entry_set_text(GTK_ENTRY(widgets.output_entry), name.c_str());
    if (is_directory(name.c_str())) {
        error_box_full("The output file must be a file, not a directory.", GTK_JUSTIFY_CENTER,
                       "ERROR - Directory specified");
        return;
    }
    if (std::optional<std::string> extended = extendify_output(widgets.output_entry))
        gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(selector), extended->c_str());
}

namespace {

// The end of a run: a run that ended, or was cancelled, leaves the bar full;
// a failed one leaves it where it failed. True when the user asked to quit,
// the event loop then ended and no box to show.
bool leave_run(bool failed) {
    if (!failed) gui_progress_bar_update(1.0);
    gtk_progress_bar_set_text(GTK_PROGRESS_BAR(widgets.progress_bar), nullptr);
    running = false;
    leave_busy_state();
    widgets.job->inputs.clear();
    widgets.job->outname.clear();
    if (quit_requested) end_event_loop();
    return quit_requested;
}

std::string cancelled_text(const std::string& name, bool earlier_kept) {
    return std::string("Processing cancelled! No output file was written") +
           (earlier_kept ? "; the earlier file\n " + name + " \nis left untouched." : ".");
}

// Every chart of the input into one tile file, the bar moving over each
// chart's rows in turn; charts the input names but lacks are said at the end.
int run_tiles(const std::vector<ChartEntry>& charts, const std::string& outname, const char* unit) {
    ReprojJob* job = widgets.job;
    tile_options_read(job->opts);
    job->opts->force = true;  // Run writes what it is asked for, a newer file or not
    std::string why;
    job->inputs.clear();
    for (const ChartEntry& c : charts) {
        if (c.failure.empty()) job->inputs.push_back(c.path);
        else why += c.failure + "\n";
    }
    job->num_inputs = static_cast<int>(job->inputs.size());
    job->outname = outname;
    const int total = static_cast<int>(charts.size());

    running = true;
    enter_busy_state();
    // Charts refused before the first row are not counted in the bar's turns.
    int turns = job->num_inputs, done_charts = 0;
    bool started = false;
    ConversionHooks hooks;
    hooks.progress = [&](int done_rows, int rows) {
        started = true;
        if (done_rows % 100 != 0) return;
        if (turns > 1) {
            const std::string count = std::string(unit) + " " + std::to_string(done_charts + 1) +
                                      " of " + std::to_string(turns);
            gtk_progress_bar_set_text(GTK_PROGRESS_BAR(widgets.progress_bar), count.c_str());
        }
        gui_progress_bar_update((done_charts + static_cast<double>(done_rows) / rows) / turns);
    };
    hooks.cancelled = [] { return cancel_requested; };
    hooks.ended = [&](const ChartEnd& end) {
        if (end.result == ChartEnd::Result::converted) ++done_charts;
        else if (!started) --turns;
    };
    bool written = false;
    std::vector<std::pair<int, long long>> levels;
    hooks.tiles_written = [&](const std::vector<std::pair<int, long long>>& made) {
        written = true;
        levels = made;
    };
    cancel_requested = false;
    const bool earlier = access(outname.c_str(), F_OK) == 0;
    int result = 1;
    {
        StderrCapture capture;
        if (job->num_inputs > 0) result = convert_to_tiles(job, hooks);
        const std::string said = readable_lines(capture.finish());
        if (result != 0 && result != kLoopCancelled) why += said + "\n";
    }
    const bool failed = result != 0 && result != kLoopCancelled;
    if (leave_run(failed && !written)) return 0;

    const std::string made =
        "\n " + outname + " " + tiles_written_text(levels, job->opts->tile_format);
    while (!why.empty() && why.back() == '\n') why.pop_back();
    if (result == kLoopCancelled) {
        error_box_full(cancelled_text(outname, earlier).c_str(), GTK_JUSTIFY_CENTER, "Cancelled");
    } else if (!written) {
        error_box_details("The conversion failed; no output file was written.", why.c_str(),
                          GTK_JUSTIFY_CENTER, "Conversion failed");
    } else if (!why.empty()) {
        const std::string text = std::to_string(done_charts) + " of " + std::to_string(total) +
                                 " " + unit + "s went into the tile file; the rest are not in it." +
                                 "\nWritten:" + made;
        error_box_details(text.c_str(), why.c_str(), GTK_JUSTIFY_CENTER, "Conversion failed");
    } else {
        error_box_full(("Processing complete for output file" + made).c_str(), GTK_JUSTIFY_CENTER,
                       "Finished");
    }
    return 0;
}

}  // namespace

// The box comes when the loop has returned and what became of the file is known.
void cancel_button_handler(GtkWidget*) { cancel_requested = true; }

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

namespace {

int run_chosen(GtkWidget* widget);

}  // namespace

int run_button_handler(GtkWidget* widget, ProjPanel*) {
    if (running) return 1;
    // Nothing thrown may cross the toolkit's C code: it becomes the run's
    // failure, in one line.
    try {
        return run_chosen(widget);
    } catch (...) {
        const std::string why = exception_text(std::current_exception());
        std::fprintf(stderr, "The run failed: %s\n", why.c_str());
        if (running && leave_run(true)) return 0;
        error_box_details("The conversion failed; no output file was written.", why.c_str(),
                          GTK_JUSTIFY_CENTER, "Conversion failed");
        return 1;
    }
}

namespace {

int run_chosen(GtkWidget* widget) {
    ReprojJob* job = widgets.job;
    ProjInfo* proj = job->proj;

    const std::string input = gtk_entry_get_text(GTK_ENTRY(widgets.input_entry));
    if (input.empty()) {
        error_box("The input filename was empty. You must enter an input filename.\n");
        return 1;
    }
    // A catalogue or a folder stands for its charts, converted in turn.
    std::vector<ChartEntry> charts = BSB_expand_input(input);
    const bool several = charts.size() > 1;
    if (!several) {
        if (!charts[0].failure.empty()) {
            error_box(charts[0].failure.c_str());
            return 1;
        }
        std::string resolved;
        if (!BSB_exist(charts[0].path, &resolved)) {
            const std::string msg =
                input + " is not a BSB file! Please select\na valid file (usually .kap extension)";
            error_box(msg.c_str());
            return 1;
        }
        charts[0].path = resolved;
    }

    const std::string output = gtk_entry_get_text(GTK_ENTRY(widgets.output_entry));
    if (output.empty()) {
        error_box("The output filename was empty. You must enter an output filename\n");
        return 1;
    }
    if (is_directory(output.c_str())) {
        error_box("The output file is a directory!  It needs to be a file.\n");
        return 1;
    }
    const std::string outname = extendify_output(widgets.output_entry).value_or(output);
    const char format = getCodeForFormatFromCombo(widgets.format_combo);
    job->opts->out_type = format;
    job->opts->fit_all =
        gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widgets.fit_all_check)) ? 1 : 0;
    const char* unit = is_directory(input.c_str()) ? "chart" : "panel";
    // Map tiles have their own projection, and take every chart into one file.
    if (format == 'M') return run_tiles(charts, outname, unit);
    const char* format_extension = getExtensionForFormat(format);
    const std::string extension = format_extension ? format_extension : "";
    // Several charts: the entry is the suffix, shown with the extension each
    // output takes.
    const std::string suffix =
        outname.substr(0, outname.size() - std::min(outname.size(), extension.size()));
    if (several && (suffix.empty() || suffix.find('/') != std::string::npos)) {
        error_box("For a catalogue or a folder of charts the output is a suffix\nadded to each "
                  "chart's name (_utm makes 12345_1.kap 12345_1_utm.kap),\nnot a file or "
                  "folder name.");
        return 1;
    }

    // A value the panel has just called wrong never reaches a conversion.
    if (proj_parameters_set(static_cast<int>(proj->projcode)) != 0) return 1;

    proj->datum_name = combo_text(widgets.datum_combo);
    proj->datum = getCodeForDatum(proj->datum_name);
    proj->units_name = get_current_units_name();
    proj->units = getCodeForUnits(proj->units_name);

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

    running = true;
    enter_busy_state();
    const int total = static_cast<int>(charts.size());
    int current = 0;
    std::vector<Written> written;
    std::string why;  // the conversion's own words on what failed
    int failed = 0;
    bool loop_failed = false;
    bool cancelled = false, earlier_kept = false;
    std::string cancelled_name;
    // The bar moves every hundred rows, over all the charts; the events it
    // lets through may ask to cancel, which takes effect after the row.
    ConversionHooks hooks;
    hooks.progress = [&](int done_rows, int rows) {
        if (done_rows % 100 == 0)
            gui_progress_bar_update((current + static_cast<double>(done_rows) / rows) / total);
    };
    hooks.cancelled = [] { return cancel_requested; };
    hooks.ended = [&](const ChartEnd& end) {
        if (end.result == ChartEnd::Result::converted)
            written.push_back({end.output, end.columns, end.rows});
    };
    cancel_requested = false;
    for (; current < total && !cancel_requested; ++current) {
        const ChartEntry& chart = charts[static_cast<size_t>(current)];
        if (several) {
            const std::string count = std::string(unit) + " " + std::to_string(current + 1) +
                                      " of " + std::to_string(total);
            gtk_progress_bar_set_text(GTK_PROGRESS_BAR(widgets.progress_bar), count.c_str());
        }
        if (!chart.failure.empty()) {
            ++failed;
            why += chart.failure + "\n";
            continue;
        }
        // Named as the command line names the outputs of several charts.
        std::string name = outname;
        if (several) get_outfile_wsuffix(&name, chart.path, suffix, extension.c_str());
        job->inputs.assign(1, chart.path);
        job->num_inputs = 1;
        job->outname = name;
        const bool earlier = access(name.c_str(), F_OK) == 0;
        StderrCapture capture;
        const int result = main_loop(job, hooks);
        const std::string said = readable_lines(capture.finish());
        if (result == kLoopCancelled) {
            cancelled = true;
            cancelled_name = name;
            earlier_kept = earlier;
        } else if (result != 0) {
            ++failed;
            loop_failed = true;
            why += said + "\n";
        }
    }
    if (leave_run(loop_failed)) return 0;
    const std::string list = written_list(written, format);
    if (cancelled) {
        std::string text = cancelled_text(cancelled_name, earlier_kept);
        if (!written.empty()) text += "\nWritten before the cancel:" + list;
        error_box_full(text.c_str(), GTK_JUSTIFY_CENTER, "Cancelled");
    } else if (failed > 0) {
        std::string text = "The conversion failed; no output file was written.";
        if (several)
            text = std::to_string(written.size()) + " of " + std::to_string(total) + " " + unit +
                   "s converted; no output file was written for the rest.";
        if (!written.empty()) text += "\nWritten:" + list;
        while (!why.empty() && why.back() == '\n') why.pop_back();
        error_box_details(text.c_str(), why.c_str(), GTK_JUSTIFY_CENTER, "Conversion failed");
    } else {
        const std::string text =
            std::string("Processing complete for output file") + (several ? "s" : "") + list;
        error_box_full(text.c_str(), GTK_JUSTIFY_CENTER, "Finished");
    }
    return 0;
}

}  // namespace

bool gui_build(ReprojJob* job, int* argc, char*** argv) {
    if (!gtk_init_check(argc, argv)) return false;
    widgets.job = job;
    static ProjInfo gui_proj;
    if (!job->proj) job->proj = &gui_proj;
    ProjInfo* proj = job->proj;
    proj->datum = 0;
    proj->resolution = 0.0;
    for (double& p : proj->params) p = 0.0;

    std::fprintf(stderr, "This is the GUI version of the Vorenza.\n");
    std::fprintf(stderr, "Please do not close this console window (it may be iconified).\n");
    std::fprintf(stderr, "Some status messages may appear here but may be ignored.\n");

    GtkWidget* win = widgets.main_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    char title[80];
    std::snprintf(title, sizeof title, "Quorvel Vorenza - Version %s - Drumlane", VORENZA_VERSION);
    gtk_window_set_title(GTK_WINDOW(win), title);

    widgets.input_entry = gtk_entry_new();
    widgets.output_entry = gtk_entry_new();
    widgets.input_browse = gtk_button_new_with_label("Browse...");
    widgets.output_browse = gtk_button_new_with_label("Browse...");
    GtkWidget *in_ok, *in_cancel, *out_ok, *out_cancel;
    // GTK 3 has no file-operation buttons to hide; the input dialog offers
    // no folder creation, the output dialog does.
    widgets.input_selector = file_selector("Select input file to use", GTK_FILE_CHOOSER_ACTION_OPEN,
                                           &in_ok, &in_cancel);
    gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(widgets.input_selector), FALSE);
    add_filter(widgets.input_selector, "Charts and catalogues (*.kap, *.bsb)",
               {"*.kap", "*.KAP", "*.bsb", "*.BSB"});
    add_filter(widgets.input_selector, "Charts (*.kap)", {"*.kap", "*.KAP"});
    add_filter(widgets.input_selector, "Catalogues (*.bsb)", {"*.bsb", "*.BSB"});
    add_filter(widgets.input_selector, "All files", {"*"});
    widgets.output_selector = file_selector("Select output file name", GTK_FILE_CHOOSER_ACTION_SAVE,
                                            &out_ok, &out_cancel);

    widgets.proj_combo = combo_new_with_list(getProjList());
    widgets.datum_combo = combo_new_with_list(getDatumList());
    widgets.format_combo = combo_new_with_list(getFormatsList());
    widgets.units_combo = combo_new_with_list(getUnitsList());
    // Wide enough for the longest projection name.
    gtk_entry_set_width_chars(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(widgets.proj_combo))), 36);

    // What the chart says is read, not edited: no caret, no Tab stop.
    widgets.info_text = gtk_text_view_new();
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(widgets.info_text), GTK_WRAP_WORD_CHAR);
    gtk_text_view_set_editable(GTK_TEXT_VIEW(widgets.info_text), FALSE);
    gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(widgets.info_text), FALSE);
    gtk_widget_set_can_focus(widgets.info_text, FALSE);
    GtkWidget* info_scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_widget_set_size_request(info_scroll, 250, 200);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(info_scroll), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_widget_set_can_focus(gtk_scrolled_window_get_hscrollbar(GTK_SCROLLED_WINDOW(info_scroll)), FALSE);
    gtk_widget_set_can_focus(gtk_scrolled_window_get_vscrollbar(GTK_SCROLLED_WINDOW(info_scroll)), FALSE);
    gtk_container_add(GTK_CONTAINER(info_scroll), widgets.info_text);

    widgets.progress_bar = gtk_progress_bar_new();
    gtk_progress_bar_set_show_text(GTK_PROGRESS_BAR(widgets.progress_bar), TRUE);  // "NN %"

    widgets.run_button = gtk_button_new_with_mnemonic("  _Run  ");
    widgets.quit_button = gtk_button_new_with_mnemonic("_Quit");
    widgets.logo_button = gtk_button_new();

    // Menus; Ctrl+O and Ctrl+Q as in other programs.
    GtkAccelGroup* keys = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(win), keys);
    GtkWidget* menubar = gtk_menu_bar_new();
    GtkWidget* file_item = gtk_menu_item_new_with_mnemonic("_File");
    GtkWidget* file_menu = gtk_menu_new();
    widgets.menu_open = menu_entry(file_menu, "_Open Chart...");
    widgets.menu_run = menu_entry(file_menu, "_Run");
    widgets.menu_quit = menu_entry(file_menu, "_Quit");
    gtk_widget_add_accelerator(widgets.menu_open, "activate", keys, GDK_KEY_o, GDK_CONTROL_MASK,
                               GTK_ACCEL_VISIBLE);
    gtk_widget_add_accelerator(widgets.menu_quit, "activate", keys, GDK_KEY_q, GDK_CONTROL_MASK,
                               GTK_ACCEL_VISIBLE);
    g_object_unref(keys);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(file_item), file_menu);
    GtkWidget* help_item = gtk_menu_item_new_with_mnemonic("_Help");
    GtkWidget* help_menu = gtk_menu_new();
    widgets.menu_about = menu_entry(help_menu, "_About");
    widgets.menu_formats = menu_entry(help_menu, "_Formats");
    widgets.menu_datums = menu_entry(help_menu, "_Datum Transforms");
    widgets.menu_state_plane = menu_entry(help_menu, "_State Plane");
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(help_item), help_menu);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_menu_item_set_right_justified(GTK_MENU_ITEM(help_item), TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_menu_shell_append(GTK_MENU_SHELL(menubar), file_item);
    gtk_menu_shell_append(GTK_MENU_SHELL(menubar), help_item);

    gtk_widget_set_tooltip_text(widgets.input_entry,
                                "The chart to convert (.kap), or a catalogue (.bsb) or a folder "
                                "whose charts are converted one after another");
    gtk_widget_set_tooltip_text(widgets.output_entry,
                                "The output file; its extension follows the File Format. For a "
                                "catalogue or a folder: a suffix such as _utm, added to each "
                                "chart's name, the outputs written beside the charts. Enter runs.");
    gtk_widget_set_tooltip_text(widgets.datum_combo,
                                "The datum of the output. The chart is shifted from its own datum "
                                "with the NADCON grids between NAD27 and NAD83, with Molodensky's "
                                "formulas otherwise (see Help, Datum Transforms)");

    // The widget tree. The menu bar keeps its own height; the columns, and
    // in them the Input Info and Projection Parameters frames, take what the
    // window has to spare.
    GtkWidget* top = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
    gtk_container_add(GTK_CONTAINER(win), top);
    gtk_box_pack_start(GTK_BOX(top), menubar, FALSE, FALSE, 0);
    GtkWidget* columns = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 15);
    gtk_box_pack_start(GTK_BOX(top), columns, TRUE, TRUE, 5);

    GtkWidget* left = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
    gtk_widget_set_name(left, "vertical box one");
    gtk_box_pack_start(GTK_BOX(columns), left, TRUE, TRUE, 5);
    GtkWidget* in_row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
    gtk_box_pack_start(GTK_BOX(in_row), widgets.input_entry, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(in_row), widgets.input_browse, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(left), framed("Input File [.kap]", in_row), FALSE, FALSE, 5);
    GtkWidget* info_box_v = gtk_box_new(GTK_ORIENTATION_VERTICAL, 5);
    gtk_box_pack_start(GTK_BOX(info_box_v), info_scroll, TRUE, TRUE, 5);
    gtk_box_pack_start(GTK_BOX(left), framed("Input Info", info_box_v), TRUE, TRUE, 5);
    gtk_box_pack_start(GTK_BOX(left), framed("Percent Complete", widgets.progress_bar), FALSE, FALSE, 5);
    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
    gtk_box_set_homogeneous(GTK_BOX(buttons), TRUE);
    gtk_box_pack_start(GTK_BOX(buttons), widgets.run_button, TRUE, TRUE, 5);
    gtk_box_pack_start(GTK_BOX(buttons), widgets.quit_button, TRUE, TRUE, 5);
    gtk_box_pack_start(GTK_BOX(buttons), widgets.logo_button, TRUE, TRUE, 5);
    gtk_box_pack_start(GTK_BOX(left), buttons, FALSE, FALSE, 5);

    GtkWidget* right = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
    gtk_box_pack_start(GTK_BOX(columns), right, TRUE, TRUE, 5);
    GtkWidget* out_row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
    gtk_box_pack_start(GTK_BOX(out_row), widgets.output_entry, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(out_row), widgets.output_browse, FALSE, FALSE, 0);
    widgets.output_frame = framed("Output File", out_row);
    gtk_box_pack_start(GTK_BOX(right), widgets.output_frame, FALSE, FALSE, 5);
    // The labelled lists in a grid, their labels in one column; new rows of
    // "Output Info" go into this box.
    widgets.output_info_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 5);
    GtkWidget* oi = widgets.output_info_box;
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 5);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 10);
    const struct {
        const char* label;
        GtkWidget* combo;
    } lists[] = {{"Units", widgets.units_combo},
                 {"File Format", widgets.format_combo},
                 {"Projection", widgets.proj_combo},
                 {"Datum", widgets.datum_combo}};
    int row = 0;
    for (const auto& l : lists) {
        GtkWidget* label = gtk_label_new(l.label);
        gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
        // A cell of its own, greyed out for map tiles without touching the
        // list's own state (the datum's is the projection's to set).
        GtkWidget* cell = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_box_pack_start(GTK_BOX(cell), l.combo, TRUE, TRUE, 0);
        gtk_widget_set_hexpand(cell, TRUE);
        gtk_grid_attach(GTK_GRID(grid), label, 0, row, 1, 1);
        gtk_grid_attach(GTK_GRID(grid), cell, 1, row, 1, 1);
        if (l.combo != widgets.format_combo)
            widgets.projection_rows.insert(widgets.projection_rows.end(), {label, cell});
        ++row;
    }
    gtk_box_pack_start(GTK_BOX(oi), grid, FALSE, FALSE, 0);
    widgets.fit_all_check = gtk_check_button_new_with_label("fit the grid to all reference points");
    gtk_widget_set_tooltip_text(widgets.fit_all_check,
                                "Place the chart by a grid fitted to all its REF points rather "
                                "than the grid its header gives: for charts whose header grid "
                                "misses its REF points (Worst REF residual, under Input Info)");
    gtk_box_pack_start(GTK_BOX(oi), widgets.fit_all_check, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(right), framed("Output Info", oi), FALSE, FALSE, 5);
    panel.proj = proj;
    panel.panel_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 5);
    panel.angle_row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
    panel.param_row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
    gtk_box_pack_start(GTK_BOX(panel.panel_box), panel.angle_row, FALSE, FALSE, 5);
    gtk_box_pack_start(GTK_BOX(panel.panel_box), panel.param_row, FALSE, FALSE, 5);
    widgets.proj_frame = framed("Projection Parameters", panel.panel_box);
    gtk_box_pack_start(GTK_BOX(right), widgets.proj_frame, TRUE, TRUE, 5);
    widgets.tiles_frame = framed("Map Tiles", tile_options_new());
    gtk_box_pack_start(GTK_BOX(right), widgets.tiles_frame, TRUE, TRUE, 5);
    widgets.panel = &panel;

    gtk_widget_show(win);
    GdkPixbuf* logo = gdk_pixbuf_new_from_xpm_data(const_cast<const char**>(logo_xpm()));
    if (logo) {
        gtk_button_set_image(GTK_BUTTON(widgets.logo_button), gtk_image_new_from_pixbuf(logo));
        gtk_button_set_always_show_image(GTK_BUTTON(widgets.logo_button), TRUE);
        g_object_unref(logo);
    }

    // Signals.
    g_signal_connect(in_ok, "clicked", G_CALLBACK(input_file_ok), widgets.input_selector);
    g_signal_connect_swapped(in_ok, "clicked", G_CALLBACK(load_info_handler), widgets.info_text);
    g_signal_connect_swapped(widgets.input_entry, "activate", G_CALLBACK(load_info_handler),
                             widgets.info_text);
    g_signal_connect(widgets.input_entry, "focus-out-event", G_CALLBACK(info_focus_out),
                     widgets.info_text);
    g_signal_connect(out_ok, "clicked", G_CALLBACK(input_file_ok), widgets.output_selector);
    g_signal_connect_swapped(widgets.output_entry, "activate", G_CALLBACK(extendify_output_f),
                             widgets.output_entry);
    g_signal_connect(widgets.output_entry, "activate", G_CALLBACK(run_activated), &panel);
    g_signal_connect(widgets.output_entry, "focus-out-event", G_CALLBACK(output_focus_out),
                     widgets.output_entry);
    g_signal_connect_swapped(in_cancel, "clicked", G_CALLBACK(gtk_widget_hide), widgets.input_selector);
    g_signal_connect_swapped(out_cancel, "clicked", G_CALLBACK(gtk_widget_hide), widgets.output_selector);
    g_signal_connect(win, "delete-event", G_CALLBACK(window_delete), nullptr);
    g_signal_connect(win, "destroy", G_CALLBACK(window_destroy), nullptr);
    g_signal_connect(widgets.input_browse, "clicked", G_CALLBACK(browse), widgets.input_browse);
    g_signal_connect(widgets.output_browse, "clicked", G_CALLBACK(browse), widgets.output_browse);
    g_signal_connect(widgets.run_button, "clicked", G_CALLBACK(run_activated), &panel);
    quit_handler = g_signal_connect(widgets.quit_button, "clicked", G_CALLBACK(quit_clicked), nullptr);
    g_signal_connect_swapped(gtk_bin_get_child(GTK_BIN(widgets.format_combo)), "changed",
                             G_CALLBACK(extendify_output_f), widgets.output_entry);
    g_signal_connect(gtk_bin_get_child(GTK_BIN(widgets.format_combo)), "changed",
                     G_CALLBACK(format_changed), nullptr);
    GtkWidget* proj_entry = gtk_bin_get_child(GTK_BIN(widgets.proj_combo));
    g_signal_connect(proj_entry, "changed", G_CALLBACK(proj_combo_handler), &panel);
    g_signal_connect(proj_entry, "activate", G_CALLBACK(proj_combo_handler), &panel);
    g_signal_connect(widgets.menu_about, "activate", G_CALLBACK(show_about), nullptr);
    g_signal_connect(widgets.logo_button, "clicked", G_CALLBACK(show_about), nullptr);
    g_signal_connect(widgets.menu_formats, "activate", G_CALLBACK(show_formats), nullptr);
    g_signal_connect(widgets.menu_datums, "activate", G_CALLBACK(show_datums), nullptr);
    g_signal_connect(widgets.menu_state_plane, "activate", G_CALLBACK(show_state_plane), nullptr);
    g_signal_connect(widgets.menu_open, "activate", G_CALLBACK(open_input), nullptr);
    g_signal_connect(widgets.menu_quit, "activate", G_CALLBACK(quit_clicked), nullptr);
    g_signal_connect(widgets.menu_run, "activate", G_CALLBACK(run_activated), &panel);

    gtk_widget_show_all(win);
    tiles_mode_update();
    set_cursor(GDK_LEFT_PTR);
    gui_proj_sel(GEO, &panel, gctp_projection(GEO)->header[0]);
    return true;
}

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
        dup2(null_fd, 0);
        close(null_fd);
    }
    if (!quit_requested) gtk_main();
    return 0;
}

void gui_register() { set_window_entry(gui_setup); }
