// Writes the README's PNGs of the main window as the screen shows it: after
// start-up; a chart in the preview with UTM chosen; the system finder with
// its matches; the box of a finished conversion and its output in the
// preview; the box of a run refused for a zone far from the chart; map tiles
// made, one level of them in the preview.
//   gui-screenshot OUTDIR CHART WORKDIR RESOLVER
// The outputs go into WORKDIR, which the caller removes.
#include <cstdio>
#include <string>

#include "bsb/bsb.h"
#include "gui/gui.h"
#include "gui/qmb.h"

namespace {

void settle(int rounds = 40) {
    // Give the X server time to map and draw; drain what it sends back.
    for (int i = 0; i < rounds; ++i) {
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        g_usleep(10000);
    }
}

// Until the preview's worker and the finder have answered.
void wait_work() {
    for (int i = 0; i < 3000 && (preview_busy() || finder_busy()); ++i) settle(1);
    settle();
}

// The boxes shown over the main window, with the frame and title bar a
// window manager would give them (the virtual display has none).
void frame_boxes(cairo_t* cr, int origin_x, int origin_y) {
    constexpr int kBar = 24;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
        GtkWidget* box = GTK_WIDGET(l->data);
        if (box == gui_widgets().main_window || !gtk_widget_get_mapped(box) ||
            gtk_window_get_window_type(GTK_WINDOW(box)) != GTK_WINDOW_TOPLEVEL)
            continue;
        GdkWindow* gdk = gtk_widget_get_window(box);
        int x = 0, y = 0;
        gdk_window_get_origin(gdk, &x, &y);
        x -= origin_x;
        y -= origin_y;
        const int w = gdk_window_get_width(gdk), h = gdk_window_get_height(gdk);
        cairo_set_source_rgb(cr, 0.24, 0.24, 0.26);
        cairo_rectangle(cr, x - 1, y - kBar, w + 2, kBar);
        cairo_fill(cr);
        cairo_set_line_width(cr, 1.0);
        cairo_rectangle(cr, x - 0.5, y - 0.5, w + 1, h + 1);
        cairo_stroke(cr);
        const char* title = gtk_window_get_title(GTK_WINDOW(box));
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        cairo_set_font_size(cr, 13);
        cairo_move_to(cr, x + 8, y - 7);
        cairo_show_text(cr, title ? title : "");
    }
    g_list_free(all);
}

// The screen where the main window is, so a box standing over it is taken too.
bool shoot(const std::string& path) {
    settle();
    GtkWidget* win = gui_widgets().main_window;
    GdkWindow* gdk = gtk_widget_get_window(win);
    int x = 0, y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    const int w = gdk_window_get_width(gdk), h = gdk_window_get_height(gdk);
    GdkPixbuf* screen = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, w, h);
    if (!screen) {
        std::fprintf(stderr, "gui-screenshot: could not read the screen\n");
        return false;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(surface);
    gdk_cairo_set_source_pixbuf(cr, screen, 0, 0);
    cairo_paint(cr);
    frame_boxes(cr, x, y);
    cairo_destroy(cr);
    g_object_unref(screen);
    GdkPixbuf* shot = gdk_pixbuf_get_from_surface(surface, 0, 0, w, h);
    cairo_surface_destroy(surface);
    GError* err = nullptr;
    const bool ok = gdk_pixbuf_save(shot, path.c_str(), "png", &err, nullptr);
    if (!ok) {
        std::fprintf(stderr, "gui-screenshot: %s: %s\n", path.c_str(), err ? err->message : "");
        if (err) g_error_free(err);
    }
    g_object_unref(shot);
    std::printf("%s %dx%d\n", path.c_str(), w, h);
    return ok;
}

void close_boxes() {
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
        GtkWidget* win = GTK_WIDGET(l->data);
        const GuiWidgets& g = gui_widgets();
        if (win != g.main_window && win != g.input_selector && win != g.output_selector &&
            win != g.folder_selector && gtk_widget_get_visible(win) &&
            gtk_window_get_window_type(GTK_WINDOW(win)) == GTK_WINDOW_TOPLEVEL)
            gtk_widget_destroy(win);
    }
    g_list_free(all);
    settle(5);
}

void choose(GtkWidget* combo, const char* text) {
    combo_set_text(combo, text);
    settle(5);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: gui-screenshot OUTDIR CHART WORKDIR RESOLVER\n");
        return 2;
    }
    const std::string outdir = argv[1], chart = argv[2], work = argv[3];
    static JobOptions opts;
    static ReprojJob job;
    job.opts = &opts;
    int gargc = 1;
    char* gargv_store[] = {argv[0], nullptr};
    char** gargv = gargv_store;
    if (!gui_build(&job, &gargc, &gargv)) {
        std::fprintf(stderr, "gui-screenshot: no display\n");
        return 1;
    }
    finder_set_resolver(argv[4]);
    GuiWidgets& w = gui_widgets();
    gtk_window_move(GTK_WINDOW(w.main_window), 0, 0);
    settle();
    if (!shoot(outdir + "/window-start.png")) return 1;

    // The chart, UTM (its zone preset), the footprint of the output.
    set_last_output_folder(work);
    gtk_entry_set_text(GTK_ENTRY(w.input_entry), chart.c_str());
    g_signal_emit_by_name(w.input_entry, "activate");
    choose(w.format_combo, "TIFF");
    choose(w.proj_combo, "Universal Transverse Mercator (UTM)");
    wait_work();
    if (!shoot(outdir + "/window-chart.png")) return 1;

    // The finder: words, and the matches with their codes.
    gtk_widget_grab_focus(w.finder_entry);
    gtk_entry_set_text(GTK_ENTRY(w.finder_entry), "utm 59 south");
    settle(30);
    wait_work();
    if (!shoot(outdir + "/window-finder.png")) return 1;
    finder_choose(0);
    wait_work();

    // A zone far from the chart: refused, and why.
    int kind = -1;
    auto* zones = static_cast<QmbBox*>(panel_box_for(1, &kind));
    choose(zones->inputs[0], "01 (N, lon -180 - -174)");
    run_button_handler(w.run_button, w.panel);
    settle();
    if (!shoot(outdir + "/window-failed.png")) return 1;
    close_boxes();

    // The chart's own zone again: converted, the output in the preview.
    choose(zones->inputs[0], "-59 (S, lon 168 - 174)");
    run_button_handler(w.run_button, w.panel);
    wait_work();
    if (!shoot(outdir + "/window-finished.png")) return 1;
    close_boxes();

    // Map tiles: their options in the projection's place, one level shown.
    choose(w.format_combo, "MBTiles (map tiles)");
    run_button_handler(w.run_button, w.panel);
    wait_work();
    if (!shoot(outdir + "/window-tiles.png")) return 1;
    close_boxes();
    return 0;
}
