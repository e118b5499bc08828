// Writes two PNGs of the main window, taken from the window itself: after
// start-up, and with UTM chosen and a chart's Input Info filled.
//   gui-screenshot OUTDIR CHART
#include <cstdio>
#include <string>

#include "bsb/bsb.h"
#include "gui/gui.h"
#include "gui/qmb.h"

namespace {

void settle() {
    // Give the X server time to map and draw; drain what it sends back.
    for (int i = 0; i < 40; ++i) {
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        g_usleep(10000);
    }
}

bool shoot(const std::string& path) {
    GtkWidget* win = gui_widgets().main_window;
    gtk_window_resize(GTK_WINDOW(win), 1, 1);  // its natural size
    settle();
    GdkWindow* gdk = gtk_widget_get_window(win);
    const int w = gdk_window_get_width(gdk), h = gdk_window_get_height(gdk);
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk, 0, 0, w, h);
    if (!shot) {
        std::fprintf(stderr, "gui-screenshot: could not read the window\n");
        return false;
    }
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: gui-screenshot OUTDIR CHART\n");
        return 2;
    }
    const std::string outdir = argv[1], chart = argv[2];
    static JobOptions opts;
    static BSBimage image;
    static ReprojJob job;
    job.opts = &opts;
    job.image = &image;
    int gargc = 1;
    char* gargv_store[] = {argv[0], nullptr};
    char** gargv = gargv_store;
    if (!gui_build(&job, &gargc, &gargv)) {
        std::fprintf(stderr, "gui-screenshot: no display\n");
        return 1;
    }
    GuiWidgets& w = gui_widgets();
    gtk_window_move(GTK_WINDOW(w.main_window), 0, 0);
    if (!shoot(outdir + "/window-start.png")) return 1;

    gtk_entry_set_text(GTK_ENTRY(w.input_entry), chart.c_str());
    g_signal_emit_by_name(w.input_entry, "activate");
    gtk_entry_set_text(GTK_ENTRY(w.output_entry), "sample_utm");
    gtk_combo_box_set_active(GTK_COMBO_BOX(w.format_combo), 1);
    gtk_combo_box_set_active(GTK_COMBO_BOX(w.proj_combo), 1);
    // UTM zone 32, the sample's own.
    int kind = -1;
    if (auto* box = static_cast<QmbBox*>(panel_box_for(1, &kind)))
        gtk_combo_box_set_active(GTK_COMBO_BOX(box->inputs[0]), 31);
    if (!shoot(outdir + "/window-utm.png")) return 1;
    return 0;
}
