// The windowed front end: the main window, its choice lists, the projection
// parameter panel, the chart information panel, the compound widgets and the
// message boxes. Everything runs on the toolkit's one thread.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "driver/job.h"
#include "gctp/projections.h"

struct QmbBox;
struct SinkFormat;
struct QmbRadioSet;
struct DMSbox;

// Ties the parameter panel to the window; lives for the program's lifetime.
struct ProjPanel {
    GtkWidget* panel_box = nullptr;
    GtkWidget* angle_row = nullptr;
    GtkWidget* param_row = nullptr;
    ProjInfo* proj = nullptr;
};

// Hooks the window into the driver: started without arguments the program
// opens the window.
void gui_register();

// Builds the window and runs the event loop until the user quits; 0 then.
// Without a display: one line on standard error and 1.
int gui_setup(ReprojJob* job, int argc, char** argv);
// The window without the event loop (gui_setup's first part); false when no
// display can be opened. Tests drive the widgets from here.
bool gui_build(ReprojJob* job, int* argc, char*** argv);

int run_button_handler(GtkWidget* widget, ProjPanel* panel);
void cancel_button_handler(GtkWidget* widget);
void gui_progress_bar_update(double fraction);
void print_and_quit();
// Shows the chooser of which (a Browse button), starting from the entry's name.
void browse(GtkWidget* button, GtkWidget* which);
void input_file_ok(GtkWidget* button, GtkWidget* selector);
// A list of dropped URIs (text/uri-list): the first file becomes the input.
// False, after a box saying why, when it names no local file.
bool gui_drop_uris(const std::string& uri_list);
// Opens a folder in the desktop's file manager; tests put their own in.
using UriLauncher = std::function<bool(const std::string& uri, std::string* why)>;
void gui_set_uri_launcher(UriLauncher launcher);
// "About 2 min left" for a run elapsed_s seconds in and fraction done; ""
// while too little is known.
std::string time_left_text(double elapsed_s, double fraction);
// The entry's text with the selected format's extension, written back into
// the entry; nullopt (entry untouched) when the entry is empty.
std::optional<std::string> extendify_output(GtkWidget* entry);
void extendify_output_f(GtkWidget* entry);
std::optional<std::string> extendify_filename(const std::string& name, const SinkFormat* format);
int is_directory(const char* path);
// The output entry names one file, or, for an input that stands for several
// charts, the folder their outputs go into (each named with the suffix);
// its label says which.
void output_frame_for(bool several);
// The output name the window suggests for the chart and system chosen: in
// the last output folder, else beside the chart; "" without a chart.
std::string suggested_output();
// Puts the suggestion into the output entry unless the user typed a name
// there; and says below it where the outputs will go.
void output_suggest();
void output_hint_update();
// The short name of the chosen system in suggested names ("utm16n").
std::string system_tag();
std::string mklowercopy(const std::string& s);
int strlowercmp(const std::string& a, const std::string& b);

// The window's widgets, for the handlers of every part and for tests.
struct GuiWidgets {
    GtkWidget* main_window = nullptr;
    GtkWidget* header_bar = nullptr;
    GtkWidget* menu_button = nullptr;  // the menu behind the header bar's button
    GtkWidget* input_entry = nullptr;
    GtkWidget* output_entry = nullptr;
    // The choosers are made when a Browse (or Ctrl+O) first wants one.
    GtkWidget* input_selector = nullptr;
    GtkWidget* output_selector = nullptr;
    GtkWidget* input_browse = nullptr;
    GtkWidget* output_browse = nullptr;
    GtkWidget* datum_combo = nullptr;
    GtkWidget* units_combo = nullptr;
    GtkWidget* format_combo = nullptr;
    GtkWidget* proj_combo = nullptr;
    GtkWidget* progress_bar = nullptr;
    GtkWidget* cancel_button = nullptr;  // beside the bar; stops a run
    GtkWidget* time_left = nullptr;      // "About 2 min left" during a run
    GtkWidget* run_button = nullptr;
    GtkWidget* logo_button = nullptr;
    GtkWidget* info_text = nullptr;
    GtkWidget* menu_open = nullptr;
    GtkWidget* menu_run = nullptr;
    GtkWidget* menu_quit = nullptr;
    GtkWidget* menu_about = nullptr;
    GtkWidget* menu_formats = nullptr;
    GtkWidget* menu_datums = nullptr;
    GtkWidget* menu_state_plane = nullptr;
    GtkWidget* output_info_box = nullptr;  // the rows of the "Output Info" frame
    GtkWidget* fit_all_check = nullptr;    // fit each chart's grid to all its REF points
    GtkWidget* output_frame = nullptr;     // "Output"
    GtkWidget* output_label = nullptr;     // "Output file", or the folder of several charts'
    GtkWidget* folder_selector = nullptr;  // the output folder's chooser
    GtkWidget* suffix_entry = nullptr;     // added to each chart's name for several charts
    GtkWidget* output_hint = nullptr;      // where the outputs will go
    GtkWidget* params_scroll = nullptr;    // the Projection Parameters' own room
    GtkWidget* finder_entry = nullptr;     // "Find a system"
    GtkWidget* finder_status = nullptr;
    GtkWidget* finder_popover = nullptr;
    GtkWidget* finder_list = nullptr;
    GtkWidget* preview_area = nullptr;     // "Chart preview"
    GtkWidget* preview_caption = nullptr;
    GtkWidget* preview_chart_button = nullptr;   // shows the chart
    GtkWidget* preview_output_button = nullptr;  // shows the last run's output
    GtkWidget* preview_fit_button = nullptr;
    // Map tiles have one projection: their options take the place of the
    // Projection Parameters frame, and the lists of the projection, its
    // datum and units (in their cells) are greyed out.
    GtkWidget* proj_frame = nullptr;
    GtkWidget* tiles_frame = nullptr;
    std::vector<GtkWidget*> projection_rows;  // labels and cells of Units, Projection, Datum
    GtkWidget* zoom_auto_check = nullptr;     // the levels the charts call for
    GtkWidget* zoom_min_spin = nullptr;
    GtkWidget* zoom_max_spin = nullptr;
    GtkWidget* tile_format_combo = nullptr;   // PNG, WebP
    ProjPanel* panel = nullptr;
    ReprojJob* job = nullptr;
};
GuiWidgets& gui_widgets();
// True between the start and the end of a conversion.
bool gui_running();
// True once the user asked to quit (the event loop ends, or would end).
bool gui_quit_requested();

// --- output formats ------------------------------------------------------------------
// The format the File Format list shows (its rows are the output formats'
// labels, output/sinks.h).
const SinkFormat& chosen_format();

// --- map tiles ---------------------------------------------------------------------
// The "Map Tiles" frame's contents, into the widgets' fields.
GtkWidget* tile_options_new();
// Shows the frame that fits the chosen format, and greys out what tiles do
// not use.
void tiles_mode_update();
// The levels a chart calls for, shown while they are taken from the chart.
void tile_zoom_preset(int zmin, int zmax);
// The frame's choices into the job's options.
void tile_options_read(JobOptions* opts);
// The Finished box's lines on a tile file: its levels and their tiles.
std::string tiles_written_text(const std::vector<std::pair<int, long long>>& levels,
                               const std::string& format);

// --- choice lists ------------------------------------------------------------------
std::vector<std::string> getProjList();
std::vector<std::string> getDatumList();
std::vector<std::string> getUnitsList();
std::vector<std::string> getFormatsList();
std::vector<std::string> getSP83List();
std::vector<std::string> getSP27List();
std::vector<std::string> get_utm_glist();
std::vector<std::string> get_specials_glist();
int getCodeForDatum(const std::string& name);
const char* getDatumName(int code);  // nullptr when none
const char* get_nad83_name();
const char* get_nad27_name();
int getCodeForUnits(const std::string& name);
const char* getUnitsForCode(int code);  // nullptr when none
// The output format of a label of the list (the first format for others).
const SinkFormat& getFormatForName(const std::string& name);
const SinkFormat& getFormatFromCombo(GtkWidget* combo);
int getCodeForSP83(const std::string& text);
int getCodeForSP27(const std::string& text);
int get_specials_code_from_name(const std::string& name);
// The projection table: display name of a code 0..32, 99; nullptr otherwise.
const char* gui_proj_name(int code);

void combo_datum_set(const char* name);
void combo_units_set(const char* name);
void combo_datum_enable(int flag);
std::string get_current_units_name();
int current_units_type_is_linear();
int force_linear_units();
int force_angle_units();
void SP83_zone_handler(GtkWidget* widget, QmbBox* zonebox);
void SP27_zone_handler(GtkWidget* widget, QmbBox* zonebox);

// The lists take no typed text: a combo box shows one row of its list.
// An empty row of a list is a separator.
std::string combo_text(GtkWidget* combo);
// Shows the first row whose text is text; false (nothing changed) when none.
bool combo_set_text(GtkWidget* combo, const char* text);
GtkWidget* combo_new_with_list(const std::vector<std::string>& list);

// --- parameter panel ---------------------------------------------------------------

void proj_combo_handler(GtkWidget* entry, ProjPanel* panel);
int gui_proj_sel(int code, ProjPanel* panel, const char* name);
// Reads the panel into the ProjInfo; -1 when it found a value it must refuse
// (text that is no number, an angle out of range, a zone or special in no
// list), after showing one box naming each such field.
int proj_parameters_set(int code);
QmbBox* qmb_multibox_from_proj(ProjInfo* proj, const ParamDescriptor* descriptor, int n);
// Reads a parameter box's rows; each refused row adds a line naming its field
// to problems. Returns the number of rows refused.
int handle_general_param_set(GtkWidget* widget, QmbBox* box, std::vector<std::string>* problems);
int set_specials_params(int index, ProjInfo* proj);
// The built box of a projection code and its kind (-1 when none), and the
// shared angle-format box; for tests.
void* panel_box_for(int code, int* kind);
DMSbox* panel_angle_box();
// The UTM zone of a chart just loaded (south negative): the zone list shows
// it, once per chart, so a zone the user then picks stays.
void panel_preset_utm_zone(const std::string& chart, int zone);
// The panel as a run would read it, into proj, without boxes or messages;
// false when a value would be refused.
bool panel_read_quietly(ProjInfo* proj);
// Sets the lists and the panel to an engine system (projection code, zone,
// unit, datum, 15 parameters, as vorenza-resolve answers); false with why
// when the window cannot hold it exactly (the panel is then left as the
// system's projection shows it).
bool panel_show_system(long code, long zone, long unit, long datum, const double params[15],
                       std::string* why);
// What an angle typed in the given format reads as, and a hint when it
// reads as under a degree in a packed format ("28.5 reads as 0°00'28.5"").
std::string angle_reading(const std::string& text, int mode, bool latitude);
// Called when anything that makes the output system changes.
void panel_changed();

// --- chart information panel ---------------------------------------------------------
int load_info_handler(GtkWidget* text_view);
void add_text_pair(GtkWidget* text_view, const char* label, const char* value);
std::string deg_to_dms(double degrees);
// The UTM zone of a chart's centre: 1..60, negative in the south.
int utm_zone_at(double north, double south, double west, double east);

// --- chart preview -----------------------------------------------------------------
// The pane: the chart decoded on a worker thread, its outline and reference
// points, the output's footprint once a system is chosen, and after a run
// the output itself.
GtkWidget* preview_new();
void preview_load_chart(const std::string& chart);  // "" for none
// The footprint is worked out anew shortly after the last change.
void preview_system_changed();
// Shows a run's output (for several, the first; a raw file's size is the
// run's); "" for none.
void preview_load_output(const std::string& path, const std::string& format, int columns = 0,
                         int rows = 0);
// Waits for the worker to stop what it is doing (before a run, at exit).
void preview_stop();
// For tests: whether a decode or footprint is still to come, and what the
// pane draws.
bool preview_busy();
struct PreviewFacts {
    bool showing_output = false;
    int width = 0, height = 0;  // of the picture shown, in its own pixels
    size_t outline_points = 0, ref_points = 0, footprint_points = 0;
    std::string message;        // why nothing is drawn
    std::string caption;
    double zoom = 1.0;          // 1: the whole picture fits the pane
    double centre_x = 0.0, centre_y = 0.0;  // the source pixel in the middle
    bool detail = false;        // a closer look decoded for the part shown
};
PreviewFacts preview_facts();
// The pane's colours of the outline, the reference points and the footprint.
constexpr unsigned kOutlineColour = 0x1565c0, kRefColour = 0xd50000, kFootprintColour = 0xff6d00;

// --- system finder -----------------------------------------------------------------
GtkWidget* finder_new();
// Searches as typing does, without waiting for the pause.
void finder_search_now();
bool finder_busy();
// The rows of the match list: code and name.
std::vector<std::string> finder_rows();
// Chooses row i of the list, as a click does.
void finder_choose(int i);
// The line under the entry: what the search found, or why not.
std::string finder_status_text();
// The resolver it runs; by default vorenza-resolve beside the program.
void finder_set_resolver(const std::string& program);
// The resolver's time limit, in milliseconds.
constexpr int kFinderTimeLimit = 15000;
void finder_set_time_limit(int ms);

// --- remembered settings -----------------------------------------------------------
// $XDG_CONFIG_HOME/vorenza/settings.ini (~/.config without the variable).
std::string settings_path();
void settings_load();
// Written atomically; false when it could not be.
bool settings_save();
// The folder outputs went to last, "" before any.
std::string last_output_folder();
void set_last_output_folder(const std::string& folder);

// --- message boxes ---------------------------------------------------------------
// A button of a box: its label (with a mnemonic) and what it answers.
struct BoxButton {
    const char* label;
    int response;
    bool destructive = false;  // replaces or drops something
};
constexpr int kBoxClose = 0;
// A box with a title, a message, optional scrolled details, buttons (the
// last one is the default, Escape answers the first) and what to do with
// the answer; it closes itself after answering.
GtkWidget* message_box(const char* title, const char* message, const char* details,
                       GtkJustification justification, const std::vector<BoxButton>& buttons,
                       std::function<void(int)> answered, bool modal = true);
GtkWidget* error_box_full(const char* message, GtkJustification justification, const char* title);
// A message box with a scrolled, read-only text under the message.
GtkWidget* error_box_details(const char* message, const char* details,
                             GtkJustification justification, const char* title);
GtkWidget* error_box(const char* message);
GtkWidget* info_box(const char* text, const char* title);
GtkWidget* info_box_sized(const char* text, const char* title, int width, int height);
int about_box_show();
int datum_info_box_show();
int file_formats_box_show();
int state_plane_about();
extern const char* const kAboutText;  // the About box's one-line description
extern const char* const kLicenceText;
extern const char* const kFileFormatsText;
extern const char* const kStatePlaneText;
extern const char* const kDatumTransformText;
