// The windowed front end: the main window, its choice lists, the projection
// parameter panel, the chart information panel, the compound widgets and the
// message boxes. Everything runs on the toolkit's one thread.
#pragma once

#include <gtk/gtk.h>

#include <optional>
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
// The entry's text with the selected format's extension, written back into
// the entry; nullopt (entry untouched) when the entry is empty.
std::optional<std::string> extendify_output(GtkWidget* entry);
void extendify_output_f(GtkWidget* entry);
std::optional<std::string> extendify_filename(const std::string& name, const SinkFormat* format);
int is_directory(const char* path);
// The output entry names one file, or, for an input that stands for several
// charts, the suffix each chart's output name takes; its frame says which.
void output_frame_for(bool several);
std::string mklowercopy(const std::string& s);
int strlowercmp(const std::string& a, const std::string& b);

// The window's widgets, for the handlers of every part and for tests.
struct GuiWidgets {
    GtkWidget* main_window = nullptr;
    GtkWidget* input_entry = nullptr;
    GtkWidget* output_entry = nullptr;
    GtkWidget* input_selector = nullptr;
    GtkWidget* output_selector = nullptr;
    GtkWidget* input_browse = nullptr;
    GtkWidget* output_browse = nullptr;
    GtkWidget* datum_combo = nullptr;
    GtkWidget* units_combo = nullptr;
    GtkWidget* format_combo = nullptr;
    GtkWidget* proj_combo = nullptr;
    GtkWidget* progress_bar = nullptr;
    GtkWidget* quit_button = nullptr;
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
    GtkWidget* output_frame = nullptr;     // "Output File", or the suffix of several charts'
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

// Text of a combo box with an entry.
std::string combo_text(GtkWidget* combo);
void combo_set_text(GtkWidget* combo, const char* text);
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

// --- chart information panel ---------------------------------------------------------
int load_info_handler(GtkWidget* text_view);
void add_text_pair(GtkWidget* text_view, const char* label, const char* value);
std::string deg_to_dms(double degrees);
// The UTM zone of a chart's centre: 1..60, negative in the south.
int utm_zone_at(double north, double south, double west, double east);

// --- message boxes ---------------------------------------------------------------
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
