// The window's map tiles: their options in the Projection Parameters frame's
// place, and the switch between the two when the format changes.
#include <iterator>
#include <string>

#include "gui/gui.h"
#include "output/sinks.h"
#include "reproject/tile_grid.h"

namespace {

// Makes the options panel for map tiles and carries its values both ways: a chart's zoom range
// into the spin buttons, and the chosen options into the job before a run. The check button
// decides whose range counts: while it is ticked, tile_zoom_preset moves the greyed spin buttons
// and a run gets -1 for both ends; once it is unticked, the user's numbers go to the run and
// presets are ignored. The table of image formats fills the combo in its own order, so a combo
// index is also a table index. tiles_mode_update exchanges this panel with the projection's, and
// the last function words the tile counts of a finished run.
constexpr struct {
    const char* shown;
    const char* option;  // JobOptions::tile_format
} kTileFormats[] = {{"PNG", "png"}, {"WebP", "webp"}};

// The user's own range applies when the box is unticked, so the spin buttons are enabled then and
// greyed otherwise.
void zoom_auto_toggled(GtkToggleButton* check, gpointer) {
    const gboolean own = !gtk_toggle_button_get_active(check);
    gtk_widget_set_sensitive(gui_widgets().zoom_min_spin, own);
    gtk_widget_set_sensitive(gui_widgets().zoom_max_spin, own);
}

// The range stays a range: the other end follows the one moved past it.
void zoom_changed(GtkSpinButton* spin, gpointer) {
    const GuiWidgets& w = gui_widgets();
    GtkSpinButton* lo = GTK_SPIN_BUTTON(w.zoom_min_spin);
    GtkSpinButton* hi = GTK_SPIN_BUTTON(w.zoom_max_spin);
    const int min = gtk_spin_button_get_value_as_int(lo);
    const int max = gtk_spin_button_get_value_as_int(hi);
    if (min <= max) return;
    // Setting the other end emits value-changed again, but the nested call finds the two equal and
    // returns, so this does not loop. With a range of 5 to 7, moving the lowest to 9 makes it 9 to
    // 9.
    if (spin == lo) gtk_spin_button_set_value(hi, min);
    else gtk_spin_button_set_value(lo, max);
}

// Linking the label to its widget lets the underscore letter, where the text has one, move the
// focus to it.
GtkWidget* label_for(const char* text, GtkWidget* widget) {
    GtkWidget* l = gtk_label_new_with_mnemonic(text);
    gtk_label_set_xalign(GTK_LABEL(l), 0.0f);
    gtk_label_set_mnemonic_widget(GTK_LABEL(l), widget);
    return l;
}

}  // namespace

// Stores its controls in gui_widgets(), where the other functions here find them; until it has
// run, tile_zoom_preset does nothing.
GtkWidget* tile_options_new() {
    GuiWidgets& w = gui_widgets();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 5);
    GtkWidget* about = gtk_label_new(
        "Web Mercator (EPSG:3857) on WGS 84, 256 x 256 tiles; all the charts in one file, the "
        "larger scale on top.");
    gtk_label_set_xalign(GTK_LABEL(about), 0.0f);
    gtk_label_set_line_wrap(GTK_LABEL(about), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(about), 40);
    gtk_box_pack_start(GTK_BOX(box), about, FALSE, FALSE, 0);

    w.zoom_auto_check = gtk_check_button_new_with_mnemonic("_Zoom levels from the chart");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w.zoom_auto_check), TRUE);
    gtk_widget_set_tooltip_text(w.zoom_auto_check,
                                "The highest level loses none of the chart's detail; at the "
                                "lowest the whole chart fits in one tile");
    gtk_box_pack_start(GTK_BOX(box), w.zoom_auto_check, FALSE, FALSE, 0);

    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 5);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 10);
    // The range on one row, so the frame is no taller than the projection's.
    w.zoom_min_spin = gtk_spin_button_new_with_range(0, kMaxTileZoom, 1);
    w.zoom_max_spin = gtk_spin_button_new_with_range(0, kMaxTileZoom, 1);
    GtkWidget* range = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
    gtk_box_pack_start(GTK_BOX(range), w.zoom_min_spin, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(range), label_for("to", w.zoom_max_spin), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(range), w.zoom_max_spin, FALSE, FALSE, 0);
    gtk_grid_attach(GTK_GRID(grid), label_for("Zoom levels", w.zoom_min_spin), 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), range, 1, 0, 1, 1);
    w.tile_format_combo = gtk_combo_box_text_new();
    for (const auto& f : kTileFormats)
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(w.tile_format_combo), f.shown);
    gtk_combo_box_set_active(GTK_COMBO_BOX(w.tile_format_combo), 0);
    gtk_widget_set_tooltip_text(w.tile_format_combo,
                                "PNG is read everywhere; WebP (lossless) makes smaller files");
    gtk_grid_attach(GTK_GRID(grid), label_for("_Tile images", w.tile_format_combo), 0, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), w.tile_format_combo, 1, 1, 1, 1);
    gtk_box_pack_start(GTK_BOX(box), grid, FALSE, FALSE, 0);
    // The box was ticked before its signal was connected, so the handler is called once by hand;
    // otherwise the spin buttons would start enabled beside a ticked box.
    zoom_auto_toggled(GTK_TOGGLE_BUTTON(w.zoom_auto_check), nullptr);

    g_signal_connect(w.zoom_auto_check, "toggled", G_CALLBACK(zoom_auto_toggled), nullptr);
    g_signal_connect(w.zoom_min_spin, "value-changed", G_CALLBACK(zoom_changed), nullptr);
    g_signal_connect(w.zoom_max_spin, "value-changed", G_CALLBACK(zoom_changed), nullptr);
    return box;
}

void tiles_mode_update() {
    GuiWidgets& w = gui_widgets();
    // Either frame may not exist yet while the window is being built, and then there is nothing to
    // switch.
    if (!w.tiles_frame || !w.proj_frame) return;
    const bool tiles = getFormatFromCombo(w.format_combo).tiles();
    gtk_widget_set_visible(w.tiles_frame, tiles);
    gtk_widget_set_visible(w.proj_frame, !tiles);
    // The rows of the output system are greyed but stay visible, because map tiles have a fixed
    // system of their own.
    for (GtkWidget* row : w.projection_rows) gtk_widget_set_sensitive(row, !tiles);
}

void tile_zoom_preset(int zmin, int zmax) {
    const GuiWidgets& w = gui_widgets();
    if (!w.zoom_auto_check ||
        !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w.zoom_auto_check)))
        return;
    // Highest first, so the lowest is never moved past it on the way.
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(w.zoom_max_spin), zmax);
    // When the new highest level lies below the old lowest, zoom_changed has already pulled the
    // lowest down, and this line gives it its real value. From 12 to 15 with a preset of 5 to 11,
    // the range goes to 11 to 11 and then to 5 to 11.
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(w.zoom_min_spin), zmin);
}

void tile_options_read(JobOptions* opts) {
    const GuiWidgets& w = gui_widgets();
    // The value -1 at both ends tells the conversion that the user gave no range.
    const bool own = !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w.zoom_auto_check));
    opts->zoom_min = own ? gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(w.zoom_min_spin)) : -1;
    opts->zoom_max = own ? gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(w.zoom_max_spin)) : -1;
    const int chosen = gtk_combo_box_get_active(GTK_COMBO_BOX(w.tile_format_combo));
    // The combo gives -1 when nothing is selected. That, like index 0 itself, leads to the first
    // entry of the table.
    const bool listed = chosen > 0 && chosen < static_cast<int>(std::size(kTileFormats));
    opts->tile_format = kTileFormats[listed ? chosen : 0].option;
}

std::string tiles_written_text(const std::vector<std::pair<int, long long>>& levels,
                               const std::string& format) {
    // Past this point there is at least one level, which front() and back() below rely on.
    if (levels.empty()) return "\nno tile: nothing of the charts is opaque";
    long long all = 0;
    std::string lines;
    for (const auto& [z, tiles] : levels) {
        all += tiles;
        lines += "\nzoom " + std::to_string(z) + ": " + std::to_string(tiles) +
                 (tiles == 1 ? " tile" : " tiles");
    }
    std::string kind;
    for (const auto& f : kTileFormats)
        if (format == f.option) kind = f.shown;
    // The levels must come in zoom order for the range to read correctly. Levels (3, 1) and (4, 2)
    // with "webp" give "3 WebP tiles, zoom 3 to 4:", then "zoom 3: 1 tile" and "zoom 4: 2 tiles"
    // on lines of their own.
    return "\n" + std::to_string(all) + " " + kind + " tiles, zoom " +
           std::to_string(levels.front().first) + " to " + std::to_string(levels.back().first) +
           ":" + lines;
}
