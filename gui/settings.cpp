// What the window remembers between runs of the program: the last chart and
// folders, the system, the format and the tile options, in a key file.
#include <glib/gstdio.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gui/gui.h"
#include "gui/qmb.h"

namespace {

// Carries the window's state from one run of the program to the next: settings_save gathers it
// from the widgets into a key file, and settings_load puts it back. Loading works through the
// widgets themselves, so their signal handlers run as they do for a user's choices, and the order
// of steps matters: format, chart, projection, angle format, form, rows, then datum and units. The
// output folder has no widget of its own here; it is a string that the browsing and running code
// reads and sets through two accessors. When the file cannot be read, the window stays as it was
// built.
std::string output_folder;

// A key file's string, "" when it has none.
std::string get(GKeyFile* file, const char* group, const char* key) {
    // GLib returns an allocated string, or null for a missing key or group. A std::string cannot
    // be made from null, hence the test; g_free accepts it.
    gchar* v = g_key_file_get_string(file, group, key, nullptr);
    std::string out = v ? v : "";
    g_free(v);
    return out;
}

void put(GKeyFile* file, const char* group, const char* key, const std::string& value) {
    g_key_file_set_string(file, group, key, value.c_str());
}

// The rows of the projection's panel shown now: their texts in order, and
// the member of a two-way projection.
struct PanelTexts {
    int member = 0;
    std::vector<std::string> texts;
};

// Finds the box whose rows are on the screen for a projection code. Kinds 0 and 1 are a box by
// themselves; any other kind is treated as a radio set, whose current box is taken and its index
// put in *member. The set needs at least one member for that index to be valid.
QmbBox* shown_box(int code, int* member) {
    int kind = -1;
    void* box = panel_box_for(code, &kind);
    *member = 0;
    if (!box) return nullptr;
    if (kind == 0 || kind == 1) return static_cast<QmbBox*>(box);
    auto* set = static_cast<QmbRadioSet*>(box);
    *member = set->current;
    return set->boxes[static_cast<size_t>(set->current)];
}

// Tells entry rows from combo rows by the widget's type, so callers can treat multiboxes and
// comboboxes alike.
std::string input_text(GtkWidget* input) {
    return GTK_IS_ENTRY(input) ? gtk_entry_get_text(GTK_ENTRY(input)) : combo_text(input);
}

void set_input_text(GtkWidget* input, const std::string& text) {
    if (GTK_IS_ENTRY(input)) gtk_entry_set_text(GTK_ENTRY(input), text.c_str());
    else combo_set_text(input, text.c_str());
}

}  // namespace

std::string settings_path() {
    // Read each time: a test sets the variable for the window it starts.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // Only an absolute XDG_CONFIG_HOME counts, as the XDG base directory rules have it. With it
    // unset, empty or relative and HOME at /home/u, the path becomes
    // /home/u/.config/vorenza/settings.ini.
    std::string base = config && *config == '/' ? config : "";
    if (base.empty()) {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : g_get_home_dir()) + "/.config";
    }
    return base + "/vorenza/settings.ini";
}

std::string last_output_folder() { return output_folder; }
// Changes the remembered folder in memory only; it reaches the file with the next settings_save.
void set_last_output_folder(const std::string& folder) { output_folder = folder; }

// Needs the finished window with its signals connected, which is why gui_build calls it last.
void settings_load() {
    GKeyFile* file = g_key_file_new();
    // No file yet is the normal case of a first run, so a failure to load is not reported.
    if (!g_key_file_load_from_file(file, settings_path().c_str(), G_KEY_FILE_NONE, nullptr)) {
        g_key_file_free(file);
        return;
    }
    const GuiWidgets& w = gui_widgets();
    output_folder = get(file, "output", "folder");
    // A folder that has since gone is forgotten, so the suggested output falls back to the chart's
    // own folder.
    if (!output_folder.empty() && !g_file_test(output_folder.c_str(), G_FILE_TEST_IS_DIR))
        output_folder.clear();
    combo_set_text(w.format_combo, get(file, "output", "format").c_str());
    // The chart first: the zone it suggests gives way to the one remembered,
    // and its output name follows the system below.
    const std::string chart = get(file, "input", "chart");
    if (!chart.empty() && g_file_test(chart.c_str(), G_FILE_TEST_EXISTS)) {
        gtk_entry_set_text(GTK_ENTRY(w.input_entry), chart.c_str());
        // Setting an entry's text does not emit activate. Emitting it here runs input_changed, as
        // Enter in the entry would.
        g_signal_emit_by_name(w.input_entry, "activate");
    }

    // The system: the projection first (it builds its panel), then its rows.
    if (combo_set_text(w.proj_combo, get(file, "system", "projection").c_str())) {
        // A missing key reads as 0, the first format. The range test below keeps the value within
        // the three buttons.
        const int mode = g_key_file_get_integer(file, "system", "angle_format", nullptr);
        if (DMSbox* angles = panel_angle_box(); angles && mode >= 0 && mode <= 2)
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(angles->buttons[mode]), TRUE);
        // Read only now, since setting the combo above may have changed the job's projection.
        const int code = static_cast<int>(w.job->proj->projcode);
        int kind = -1;
        void* box = panel_box_for(code, &kind);
        const int member = g_key_file_get_integer(file, "system", "form", nullptr);
        // Kinds 2 and 3 are radio sets. The saved form is chosen before the rows are filled, so
        // that shown_box returns the same member the texts were taken from.
        if (box && (kind == 2 || kind == 3)) {
            auto* set = static_cast<QmbRadioSet*>(box);
            if (member >= 0 && member < set->count)
                gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(set->buttons[static_cast<size_t>(member)]), TRUE);
        }
        int shown_member = 0;
        if (QmbBox* rows = shown_box(code, &shown_member)) {
            gsize n = 0;
            gchar** texts = g_key_file_get_string_list(file, "system", "parameters", &n, nullptr);
            // Stops at the shorter of the two lists: with five saved texts and three rows, the
            // last two texts are ignored. A missing key leaves n at 0.
            for (gsize i = 0; i < n && i < rows->inputs.size(); ++i)
                set_input_text(rows->inputs[i], texts[i]);
            g_strfreev(texts);
        }
        // For state plane the saved datum is passed over, and the datum stays as the projection
        // has set it.
        if (code != SPCS) combo_set_text(w.datum_combo, get(file, "system", "datum").c_str());
        combo_set_text(w.units_combo, get(file, "system", "units").c_str());
    }
    // A missing boolean reads as false, which would pass for a range of the user's own, so the
    // key's presence is tested first.
    if (g_key_file_has_key(file, "tiles", "zoom_from_chart", nullptr)) {
        const bool own = !g_key_file_get_boolean(file, "tiles", "zoom_from_chart", nullptr);
        if (own) {
            // Unticked first, which enables the spin buttons. With both at 0 and a saved range of
            // 8 to 12, the highest goes to 12 and then the lowest to 8, so zoom_changed has
            // nothing to correct.
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w.zoom_auto_check), FALSE);
            gtk_spin_button_set_value(GTK_SPIN_BUTTON(w.zoom_max_spin),
                                      g_key_file_get_integer(file, "tiles", "zoom_max", nullptr));
            gtk_spin_button_set_value(GTK_SPIN_BUTTON(w.zoom_min_spin),
                                      g_key_file_get_integer(file, "tiles", "zoom_min", nullptr));
        }
    }
    combo_set_text(w.tile_format_combo, get(file, "tiles", "images").c_str());
    if (g_key_file_has_key(file, "system", "fit_all", nullptr))
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w.fit_all_check),
                                     g_key_file_get_boolean(file, "system", "fit_all", nullptr));

    const int width = g_key_file_get_integer(file, "window", "width", nullptr);
    const int height = g_key_file_get_integer(file, "window", "height", nullptr);
    // Missing sizes read as 0 and fail this test too, which leaves the default size in place.
    if (width >= 600 && height >= 400 && width <= 10000 && height <= 10000)
        gtk_window_resize(GTK_WINDOW(w.main_window), width, height);
    g_key_file_free(file);
}

// Gives false without writing when the window or the job is gone. That matters during destruction:
// window_destroy clears main_window first, so no dead widget is read here.
bool settings_save() {
    const GuiWidgets& w = gui_widgets();
    if (!w.main_window || !w.job) return false;
    GKeyFile* file = g_key_file_new();
    put(file, "input", "chart", gtk_entry_get_text(GTK_ENTRY(w.input_entry)));
    put(file, "output", "folder", output_folder);
    put(file, "output", "format", combo_text(w.format_combo));
    put(file, "system", "projection", combo_text(w.proj_combo));
    put(file, "system", "datum", combo_text(w.datum_combo));
    put(file, "system", "units", combo_text(w.units_combo));
    if (DMSbox* angles = panel_angle_box()) g_key_file_set_integer(file, "system", "angle_format", angles->mode);
    int member = 0;
    if (QmbBox* rows = shown_box(static_cast<int>(w.job->proj->projcode), &member)) {
        std::vector<std::string> texts;
        for (GtkWidget* input : rows->inputs) texts.push_back(input_text(input));
        // These pointers look into the strings of texts, so texts must be complete before the list
        // is made and must outlive the call that takes it.
        std::vector<const gchar*> list;
        for (const std::string& t : texts) list.push_back(t.c_str());
        g_key_file_set_string_list(file, "system", "parameters", list.data(), list.size());
        g_key_file_set_integer(file, "system", "form", member);
    }
    g_key_file_set_boolean(file, "system", "fit_all",
                           gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w.fit_all_check)));
    g_key_file_set_boolean(file, "tiles", "zoom_from_chart",
                           gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w.zoom_auto_check)));
    g_key_file_set_integer(file, "tiles", "zoom_min",
                           gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(w.zoom_min_spin)));
    g_key_file_set_integer(file, "tiles", "zoom_max",
                           gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(w.zoom_max_spin)));
    put(file, "tiles", "images", combo_text(w.tile_format_combo));
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(w.main_window), &width, &height);
    g_key_file_set_integer(file, "window", "width", width);
    g_key_file_set_integer(file, "window", "height", height);

    const std::string path = settings_path();
    // The folder may not exist on a first run. g_mkdir_with_parents counts an existing folder as
    // success, and the file is written only after that; mode 0700 keeps new folders to the user.
    gchar* folder = g_path_get_dirname(path.c_str());
    // g_key_file_save_to_file writes a temporary beside the file and renames
    // it: a crash mid-write leaves the old settings whole.
    const bool ok = g_mkdir_with_parents(folder, 0700) == 0 &&
                    g_key_file_save_to_file(file, path.c_str(), nullptr);
    g_free(folder);
    g_key_file_free(file);
    return ok;
}
