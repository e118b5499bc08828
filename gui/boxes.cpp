// Message boxes, the text box and the help boxes.
#include <string>

#include "reproject/job.h"
#include "gui/gui.h"

#ifndef VORENZA_MAKER
#define VORENZA_MAKER "the Quorvel Drumlane chart project"
#endif
#ifndef VORENZA_MAKER_URL
#define VORENZA_MAKER_URL "https://vorenza.quorvel.example/"
#endif
#ifndef VORENZA_AUTHOR
#define VORENZA_AUTHOR "Quorvel Drumlane"
#endif
#ifndef VORENZA_UPDATE_URL
#define VORENZA_UPDATE_URL "https://vorenza.quorvel.example/updates/"
#endif

const char* const kAboutText =
    "This program changes the projection\n"
    "of nautical charts in BSB format.\n"
    "Created for free distribution by the\n" VORENZA_MAKER "\n(" VORENZA_MAKER_URL ")\n"
    "Author: " VORENZA_AUTHOR "\n"
    "Quorvel Drumlane\n"
    "Version: 2.0.6\n"
    "Compiled: " __DATE__ "\n"
    "Update site: " VORENZA_UPDATE_URL;

const char* const kFileFormatsText =
    "File formats:\nBSB = Nautical Chart format\nTiff = Tagged Image File Format (with world "
    "file)\nRaw = Uncompressed binary output (huge)";

const char* const kStatePlaneText =
    "The datum selected for State Plane in the Projection\nParameters box will override the "
    "Datum pulldown menu.\nThe NADCON data from the National Geodetic Survey will\nbe used for "
    "NAD27, including using Old Hawaiian data\nwhere appropriate.\n";

const char* const kDatumTransformText =
    "The majority of the datum changes are done using the 3-parameter Molodensky "
    "transformations provided by the National Imagery and Mapping Agency (NIMA).  However, if "
    "the transform is between North American Datum 1983 (NAD83) and North American Datum 1927 "
    "(NAD27) the NADCON tables provided by the National Geodetic Survey (NGS) are used. These "
    "tables now include conversion to Old Hawaiian and the older datums on Guam and American "
    "Samoa.  Conversion for to the 'Guam 1963' datum for the Commonwealth of the Northern "
    "Marianas Islands (CNMI) of Tinian, Saipan, and Rota, are done using Molodensky transforms "
    "developed for each island by NGS."
    "\n"
    "The accuracy of the Molodensky transforms is approximately 5-10 meters.  The accuracy of "
    "the NADCON transforms is approximately 20 centimeters.  If you wish to use the NADCON "
    "transforms to get to Old Hawaiian, Samoan, or Guam datums, choose the NAD27 datum.  Also "
    "choose NAD27 if you wish to use NGS's Molodensky parameters for CNMI instead of NIMA's Guam "
    "'63 parameters.";

GtkWidget* error_box_full(const char* message, GtkJustification justification, const char* title) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 5);
    GtkWidget* label = gtk_label_new(message ? message : "");
    gtk_label_set_justify(GTK_LABEL(label), justification);
    GtkWidget* sep = gtk_separator_new(GTK_ORIENTATION_HORIZONTAL);
    GtkWidget* ok = gtk_button_new_with_label("Ok");
    gtk_box_pack_start(GTK_BOX(vbox), label, FALSE, FALSE, 2);
    gtk_box_pack_start(GTK_BOX(vbox), sep, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(vbox), ok, FALSE, FALSE, 2);
    gtk_container_add(GTK_CONTAINER(window), vbox);
    gtk_window_set_title(GTK_WINDOW(window), title ? title : "");
    g_signal_connect_swapped(ok, "clicked", G_CALLBACK(gtk_widget_destroy), window);
    gtk_window_set_modal(GTK_WINDOW(window), TRUE);
    if (GtkWidget* main = gui_widgets().main_window)
        gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(main));
    gtk_widget_show_all(window);
    return window;
}

GtkWidget* error_box(const char* message) { return error_box_full(message, GTK_JUSTIFY_CENTER, ""); }

GtkWidget* info_box(const char* text, const char* title) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 5);
    GtkWidget* view = gtk_text_view_new();
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
    gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), text ? text : "", -1);
    GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_widget_set_can_focus(gtk_scrolled_window_get_hscrollbar(GTK_SCROLLED_WINDOW(scroll)), FALSE);
    gtk_widget_set_can_focus(gtk_scrolled_window_get_vscrollbar(GTK_SCROLLED_WINDOW(scroll)), FALSE);
    gtk_container_add(GTK_CONTAINER(scroll), view);
    GtkWidget* sep = gtk_separator_new(GTK_ORIENTATION_HORIZONTAL);
    GtkWidget* ok = gtk_button_new_with_label("Ok");
    gtk_box_pack_start(GTK_BOX(vbox), scroll, TRUE, TRUE, 2);
    gtk_box_pack_start(GTK_BOX(vbox), sep, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(vbox), ok, FALSE, FALSE, 2);
    gtk_container_add(GTK_CONTAINER(window), vbox);
    g_signal_connect_swapped(ok, "clicked", G_CALLBACK(gtk_widget_destroy), window);
    gtk_window_set_title(GTK_WINDOW(window), title ? title : "");
    gtk_widget_show_all(window);
    return window;
}

GtkWidget* info_box_sized(const char* text, const char* title, int width, int height) {
    GtkWidget* window = info_box(text, title);
    gtk_widget_set_size_request(window, width, height);
    return window;
}

int about_box_show() {
    error_box_full(kAboutText, GTK_JUSTIFY_CENTER, "About");
    return 0;
}

int file_formats_box_show() {
    error_box_full(kFileFormatsText, GTK_JUSTIFY_LEFT, "File Formats");
    return 0;
}

int state_plane_about() {
    error_box_full(kStatePlaneText, GTK_JUSTIFY_CENTER, "State Plane Datums");
    return 0;
}

int datum_info_box_show() {
    info_box_sized(kDatumTransformText, "Datum Transform Information", 300, 300);
    return 0;
}
