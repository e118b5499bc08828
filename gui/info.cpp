// The "Input Info" panel: a summary of the chart named in the input entry.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bsb/bsb.h"
#include "bsb/kap_source.h"
#include "bsb/sources.h"
#include "gui/gui.h"
#include "reproject/context.h"
#include "reproject/reproject.h"
#include "reproject/tile_grid.h"

namespace {

// The worst distance between a REF point's pixel and where each grid puts it.
std::string residual_text(const GridFitReport& hdr) {
    if (hdr.prescribed_residual.points == 0) return "none (grid from the ARC record)";
    char usual[64];
    std::snprintf(usual, sizeof usual, "%.2f", hdr.prescribed_residual.worst_px);
    if (hdr.all_refs_state == -1) return std::string(usual) + " (REF points on one line)";
    if (hdr.all_refs_state != 1) return std::string(usual) + " (no grid fits all REF points)";
    char fitted[64];
    std::snprintf(fitted, sizeof fitted, " (fitted to all: %.2f)", hdr.all_refs_residual.worst_px);
    return std::string(usual) + fitted;
}

void insert_text(GtkWidget* text_view, const std::string& text) {
    GtkTextBuffer* buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text_view));
    GtkTextIter end;
    // The end is looked up for each insertion, because changing the buffer makes earlier iterators
    // invalid.
    gtk_text_buffer_get_end_iter(buf, &end);
    gtk_text_buffer_insert(buf, &end, text.c_str(), -1);
}

// Header value of a record, or nullptr for a missing record or key.
bool key_value(const RasterSource& chart, const char* record, const char* key, int count,
               std::string* value) {
    const std::string* rec = get_key_record(chart.header_records(), record);
    return rec && get_key_value(*rec, key, count, value);
}

void add_key_pair(GtkWidget* view, const RasterSource& chart, const char* label,
                  const char* record, const char* key, int count) {
    std::string value;
    if (key_value(chart, record, key, count, &value)) add_text_pair(view, label, value.c_str());
    else add_text_pair(view, label, nullptr);
}

}  // namespace

void add_text_pair(GtkWidget* text_view, const char* label, const char* value) {
    std::string text = label ? label : "";
    if (value) {
        const std::string v = value;
        text += v;
        // The test for empty must stay first, as front() and back() need a character. "Scale: 1/"
        // with "80000" becomes one line ending in a newline; a value that brings its own newline
        // at either end gets no other.
        if (!v.empty() && v.front() != '\n' && v.back() != '\n') text += "\n";
    }
    insert_text(text_view, text);
}

// Splits whole tenths of a second, 36000 to the degree and 600 to the minute. For -70.5125 there
// are 2538450 tenths: 70 degrees, then 18450 left for 30 minutes, then 450 for 45.0 seconds, shown
// as -70d 30' 45.0".
std::string deg_to_dms(double v) {
    // Rounded to the tenth of a second shown first, so 59.96" carries into
    // the minute and 59' 59.96" into the degree.
    const long long tenths = std::llround(std::fabs(v) * 36000.0);
    const long long d = tenths / 36000;
    const long long m = tenths % 36000 / 600;
    const double s = static_cast<double>(tenths % 600) / 10.0;
    char buf[80];
    // The parts come from the absolute value, so the sign is put back here. A value that rounds to
    // nothing, such as -0.00001, gets no minus.
    std::snprintf(buf, sizeof buf, "%s%lldd %lld' %.1f\"", v < 0 && tenths > 0 ? "-" : "", d, m, s);
    return buf;
}

int utm_zone_at(double north, double south, double west, double east) {
    // A chart across the antimeridian has its east bound below its west.
    if (east < west) east += 360.0;
    // West 170 and east -170 arrive here as 170 and 190; their middle, 180, is wrapped to -180 and
    // falls in zone 1 rather than past zone 60.
    double lon = (west + east) / 2.0;
    if (lon >= 180.0) lon -= 360.0;
    // Zones are six degrees wide, counted from 180 west: -70.5 gives 109.5 / 6 = 18.25, so zone
    // 19. The clamp keeps odd bounds within 1 to 60.
    const int zone = std::clamp(static_cast<int>(std::floor((lon + 180.0) / 6.0)) + 1, 1, 60);
    return (north + south) / 2.0 < 0.0 ? -zone : zone;
}

int load_info_handler(GtkWidget* text_view) {
    GtkTextBuffer* buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text_view));
    gtk_text_buffer_set_text(buf, "", -1);
    const std::string name = gtk_entry_get_text(GTK_ENTRY(gui_widgets().input_entry));
    if (name.empty()) {
        output_frame_for(false);
        insert_text(text_view, "Please enter a filename in the box above");
        return 1;
    }
    // A catalogue or a folder: its charts, then the first one's summary.
    const std::vector<ChartEntry> charts = BSB_expand_input(name);
    output_frame_for(charts.size() > 1);
    std::string chart = name;
    if (charts.size() != 1 || charts[0].path != name) {
        add_text_pair(text_view, "Charts in ", (name + ": " + std::to_string(charts.size())).c_str());
        chart.clear();
        for (const ChartEntry& c : charts) {
            add_text_pair(text_view, " ", (c.failure.empty() ? c.path : c.failure).c_str());
            if (chart.empty() && c.failure.empty()) chart = c.path;
        }
        if (chart.empty()) return 1;
    }
    // Nothing is said: the panel says what it found.
    const Context quiet;
    std::string resolved;
    const SourceFormat* format = find_raster_source(chart, &resolved, quiet);
    if (!format) {
        add_text_pair(text_view, chart.c_str(), " is not a recognized input file.");
        return 1;
    }
    // A source of its own: a conversion may be running on another.
    const std::unique_ptr<RasterSource> source = format->open(resolved, quiet, true);
    if (!source) {
        add_text_pair(text_view, resolved.c_str(), " failed to load info.");
        return 1;
    }
    add_text_pair(text_view, "Header information for ", resolved.c_str());
    add_key_pair(text_view, *source, "Chart Name: ", "BSB", "NA", 1);
    const GeoBounds b = get_bounds(source->grid());
    add_text_pair(text_view, "North Bound [deg]: ", deg_to_dms(b.north).c_str());
    add_text_pair(text_view, "South Bound [deg]: ", deg_to_dms(b.south).c_str());
    add_text_pair(text_view, "West Bound [deg]: ", deg_to_dms(b.west).c_str());
    add_text_pair(text_view, "East Bound [deg]: ", deg_to_dms(b.east).c_str());
    panel_preset_utm_zone(resolved, utm_zone_at(b.north, b.south, b.west, b.east));
    TilePlan tiles;
    std::string no_tiles;
    if (plan_chart_tiles(*source, -1, -1, &tiles, &no_tiles))
        tile_zoom_preset(tiles.zmin, tiles.zmax);
    add_key_pair(text_view, *source, "Rows,Columns: ", "BSB", "RA", 2);
    add_key_pair(text_view, *source, "Scale: 1/", "KNP", "SC", 1);
    add_key_pair(text_view, *source, "Projection: ", "KNP", "PR", 1);
    add_key_pair(text_view, *source, "Horizontal Datum: ", "KNP", "GD", 1);
    add_key_pair(text_view, *source, "Projection Param: ", "KNP", "PP", 1);
    add_key_pair(text_view, *source, "Approx X pix size[m]: ", "KNP", "DX", 1);
    add_key_pair(text_view, *source, "Approx Y pix size[m]: ", "KNP", "DY", 1);
    if (const auto* kap = dynamic_cast<const KapSource*>(source.get()))
        add_text_pair(text_view, "Worst REF residual [px]: ", residual_text(kap->image().fit).c_str());
    GtkTextIter start;
    gtk_text_buffer_get_start_iter(buf, &start);
    gtk_text_buffer_place_cursor(buf, &start);
    return 1;
}
