// The chart preview as a user sees it: the chart's pixels with its outline
// and reference points, the output's footprint once a system is chosen, a
// closer look on the wheel, why a chart cannot be shown, and after a run the
// output itself.
#include <algorithm>
#include <set>

#include "gui/gui_fixture.h"
#include "support/test_support.h"

using namespace gt;

namespace {

// The pane's pixels as it draws them now (0xRRGGBB).
struct Rendered {
    // The pixels are stored row by row, width * height of them.
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    // Counts exact matches only. Pixels blended at a line's edge have other values, so the tests
    // ask for a minimum, not a precise number.
    size_t count(uint32_t rgb) const { return static_cast<size_t>(std::count(pixels.begin(), pixels.end(), rgb)); }
    size_t colours() const { return std::set<uint32_t>(pixels.begin(), pixels.end()).size(); }
};

// Draws the widget into an image in memory, so the result does not depend on what covers the
// window on the screen. The size is the one the widget has at the moment of the call.
Rendered render() {
    GtkWidget* area = gui_widgets().preview_area;
    Rendered r;
    r.width = gtk_widget_get_allocated_width(area);
    r.height = gtk_widget_get_allocated_height(area);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, r.width, r.height);
    cairo_t* cr = cairo_create(s);
    gtk_widget_draw(area, cr);
    cairo_destroy(cr);
    // Cairo requires a flush before the pixel memory is read directly.
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    // A row may be padded, so rows are found by the stride in bytes and not by the width. The top
    // byte of an RGB24 pixel is unused and is masked off.
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
            r.pixels.push_back(reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xffffff);
    // Frees the pixel memory too, so the copying has to be finished by now.
    cairo_surface_destroy(s);
    return r;
}

std::string chart(const char* name) { return vt::shared_dir() + "/charts/" + name; }

// Waits for the preview before returning, so the facts read next belong to this chart.
void load(const std::string& input) {
    gtk_entry_set_text(GTK_ENTRY(gui_widgets().input_entry), input.c_str());
    g_signal_emit_by_name(gui_widgets().input_entry, "activate");
    wait_preview();
}

// Takes over the event and frees it after the signal; the caller must not use it again. The
// handler's return value comes back through the last argument.
bool emit(GtkWidget* w, const char* signal, GdkEvent* ev) {
    gboolean handled = FALSE;
    g_signal_emit_by_name(w, signal, ev, &handled);
    gdk_event_free(ev);
    drain();
    return handled;
}

GdkEvent* pointer_event(GdkEventType type, double x, double y) {
    GdkEvent* ev = gdk_event_new(type);
    GdkWindow* win = gtk_widget_get_window(gui_widgets().preview_area);
    if (type == GDK_SCROLL) {
        // gdk_event_free drops a reference on the event's window, so the event has to hold one of
        // its own. The same goes for the other two branches.
        ev->scroll.window = GDK_WINDOW(g_object_ref(win));
        ev->scroll.x = x;
        ev->scroll.y = y;
        ev->scroll.direction = GDK_SCROLL_UP;
    } else if (type == GDK_MOTION_NOTIFY) {
        ev->motion.window = GDK_WINDOW(g_object_ref(win));
        ev->motion.x = x;
        ev->motion.y = y;
    } else {
        ev->button.window = GDK_WINDOW(g_object_ref(win));
        ev->button.x = x;
        ev->button.y = y;
        // The left button. Press and release both come through this branch.
        ev->button.button = 1;
    }
    return ev;
}

}  // namespace

// The window never showed the chart. It does, drawn by the program's own
// reader, with the PLY outline and the REF points over it.
TEST_F(Window, PreviewShowsTheChartItsOutlineAndReferencePoints) {
    // The baseline: no outline colour before a chart is loaded, so the pixels counted later come
    // from the chart's outline.
    const Rendered empty = render();
    EXPECT_EQ(empty.count(kOutlineColour), 0u) << "the pane says what to do, in text";
    load(chart("11361_2.KAP"));
    const PreviewFacts f = preview_facts();
    EXPECT_FALSE(f.showing_output);
    EXPECT_EQ(f.width, 1493);
    EXPECT_EQ(f.height, 2344);
    EXPECT_EQ(f.outline_points, 4u);
    EXPECT_GE(f.ref_points, 4u);
    EXPECT_EQ(f.message, "");
    // A search from position 0 that must match at 0, which means the caption begins with this
    // text.
    EXPECT_EQ(f.caption.rfind("SOUTHWEST PASS, 1493 x 2344 pixels\n", 0), 0u) << f.caption;
    const Rendered r = render();
    EXPECT_GT(r.colours(), 20u) << "the chart's own colours";
    EXPECT_GT(r.count(kOutlineColour), 300u) << "the outline, drawn round the chart";
    EXPECT_GT(r.count(kRefColour), 10u);
    EXPECT_EQ(atk_object_get_name(gtk_widget_get_accessible(w().preview_area)), std::string("Chart preview"));

    // A skewed chart is shown as it is stored, its outline inside it.
    load(chart("12205_12.KAP"));
    const PreviewFacts skewed = preview_facts();
    EXPECT_EQ(skewed.width, 2296);
    EXPECT_EQ(skewed.outline_points, 4u);
    EXPECT_GT(render().count(kOutlineColour), 300u);
}

// Once a system is chosen, the output's edge over the chart; a zone far from
// the chart says so before anything is run.
TEST_F(Window, PreviewShowsTheOutputsFootprint) {
    load(sample_chart());
    ASSERT_TRUE(choose(w().proj_combo, "Universal Transverse Mercator (UTM)"));
    // The footprint is worked out after the choice, so the facts are read only once the preview
    // has settled.
    wait_preview();
    PreviewFacts f = preview_facts();
    // The edge is followed in many points and not just at the corners, since a straight chart edge
    // can be curved in the output system.
    EXPECT_GE(f.footprint_points, 200u);
    EXPECT_NE(f.caption.find("output, 487 x 369"), std::string::npos) << f.caption;
    EXPECT_GT(render().count(kFootprintColour), 200u);

    // The sample chart lies in zone 32, as the panel test shows, so zone 1 is far away. No
    // footprint is kept then, and the caption asks about the zone.
    ASSERT_TRUE(choose(multibox(1)->inputs[0], "01 (N, lon -180 - -174)"));
    wait_preview();
    f = preview_facts();
    EXPECT_EQ(f.footprint_points, 0u);
    EXPECT_NE(f.caption.find("times the chart's pixels: is the zone or a parameter far from the chart?"),
              std::string::npos)
        << f.caption;

    // Parameters a run would refuse give no footprint, and say so.
    ASSERT_TRUE(choose(w().proj_combo, "Mercator"));
    // The same text that the panel refuses when a conversion is run.
    fill(multibox(5), {"abc", "0", "0", "0"});
    wait_preview();
    EXPECT_NE(preview_facts().caption.find("output: the parameters are not complete"), std::string::npos);
}

TEST_F(Window, PreviewZoomsWithTheWheelAndPansByDragging) {
    load(chart("11361_2.KAP"));
    GtkWidget* area = w().preview_area;
    // The pointer is in the middle of the pane, so zooming has no reason to shift the view
    // sideways.
    const double mx = gtk_widget_get_allocated_width(area) / 2.0, my = gtk_widget_get_allocated_height(area) / 2.0;
    for (int i = 0; i < 10; ++i) emit(area, "scroll-event", pointer_event(GDK_SCROLL, mx, my));
    PreviewFacts f = preview_facts();
    // Ten steps from 1.0 must pass 9, which takes a factor of about 1.25 a step: 1.25 to the tenth
    // power is 9.3.
    EXPECT_GT(f.zoom, 9.0);
    wait_preview();
    EXPECT_TRUE(preview_facts().detail) << "a closer look decodes the part shown";
    // Kept from before the drag, to compare with the centre after it.
    const double cx = f.centre_x, cy = f.centre_y;
    emit(area, "button-press-event", pointer_event(GDK_BUTTON_PRESS, 100, 100));
    // Moves 60 to the right and 30 down. The chart follows the pointer, so the point at the centre
    // of the pane moves left and up in the chart, and both coordinates get smaller.
    emit(area, "motion-notify-event", pointer_event(GDK_MOTION_NOTIFY, 160, 130));
    emit(area, "button-release-event", pointer_event(GDK_BUTTON_RELEASE, 160, 130));
    f = preview_facts();
    EXPECT_LT(f.centre_x, cx);
    EXPECT_LT(f.centre_y, cy);
    click(w().preview_fit_button);
    EXPECT_EQ(preview_facts().zoom, 1.0);
    wait_preview();
    // At the fitted size the separately decoded part is no longer used.
    EXPECT_FALSE(preview_facts().detail);
}

TEST_F(Window, PreviewSaysWhyAChartCannotBeShown) {
    vt::TempDir dir;
    const std::string whole = vt::read_file(sample_chart());
    const std::string broken = dir.file("broken.kap");
    // Keeps the text header up to and including the 0x1A byte that ends it and drops everything
    // after, so the header can be read but the raster is missing.
    vt::write_file(broken, whole.substr(0, whole.find('\x1a') + 1));
    struct Case {
        std::string input, message;
    } cases[] = {
        {dir.file("gone.kap"), dir.file("gone.kap") + " cannot be shown: there is no such file."},
        {broken, broken + " cannot be shown: Error: (BSB_open) file ends before its raster data"},
    };
    for (const Case& c : cases) {
        load(c.input);
        EXPECT_EQ(preview_facts().message, c.message);
    }
    const std::string notes = dir.file("notes.txt");
    vt::write_file(notes, "hello\n");
    // This file exists, so the reason must be its content and not a missing file.
    load(notes);
    EXPECT_EQ(preview_facts().message, notes + " cannot be shown: it is not a BSB chart.");
}

// After a run the pane shows what was written; the Chart button goes back.
TEST_F(Window, PreviewShowsTheOutputAfterARun) {
    vt::TempDir dir;
    load(sample_chart());
    ASSERT_TRUE(choose(w().proj_combo, "Universal Transverse Mercator (UTM)"));
    struct Case {
        const char* format;
        int width, height;
    } cases[] = {{"TIFF", 487, 369}, {"BSB (charts)", 487, 369}, {"Raw", 487, 369}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        ASSERT_TRUE(choose(w().format_combo, c.format));
        // Each format writes to a name of its own, so no run meets the output of the one before.
        gtk_entry_set_text(GTK_ENTRY(w().output_entry), dir.file(std::string("out_") + c.format).c_str());
        EXPECT_EQ(run(), 0);
        close_boxes();
        // The finished run starts a new preview, which has to settle before its facts are read.
        wait_preview();
        const PreviewFacts f = preview_facts();
        EXPECT_TRUE(f.showing_output);
        // 487 x 369 is also the size the footprint's caption gives for this chart and projection
        // before a run.
        EXPECT_EQ(f.width, c.width);
        EXPECT_EQ(f.height, c.height);
        EXPECT_EQ(f.message, "");
        EXPECT_GT(render().colours(), 5u);
        EXPECT_EQ(render().count(kOutlineColour), 0u) << "the chart's outline is not the output's";
    }
    EXPECT_TRUE(gtk_widget_is_sensitive(w().preview_output_button));
    click(w().preview_chart_button);
    EXPECT_FALSE(preview_facts().showing_output);
    // The chart is 480 wide and the output 487, so the width alone tells which one is shown.
    EXPECT_EQ(preview_facts().width, 480);

    // Map tiles: one level put together.
    ASSERT_TRUE(choose(w().format_combo, "MBTiles (map tiles)"));
    gtk_entry_set_text(GTK_ENTRY(w().output_entry), dir.file("tiles.mbtiles").c_str());
    EXPECT_EQ(run(), 0);
    close_boxes();
    wait_preview();
    const PreviewFacts f = preview_facts();
    EXPECT_TRUE(f.showing_output);
    // The caption names the level, because the tiles hold the picture at more than one scale.
    EXPECT_EQ(f.caption.rfind("zoom level ", 0), 0u) << f.caption;
    EXPECT_GT(render().colours(), 8u);

    // Another chart: the output was the last one's.
    load(chart("11361_2.KAP"));
    EXPECT_FALSE(preview_facts().showing_output);
    // With the new chart there is no output to go back to, so the button is disabled as well.
    EXPECT_FALSE(gtk_widget_is_sensitive(w().preview_output_button));
}
