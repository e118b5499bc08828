// Message boxes, the text box and the help boxes.
#include <functional>
#include <string>
#include <vector>

#include "driver/job.h"
#include "gui/gui.h"
#include "gui/logo.h"

// Builds the program's message, error, text and help windows with GTK. message_box and info_box
// each fill a top-level window using the text and button helpers, then hand it to finish_box,
// which connects the keys and the close button and shows it. Nothing here waits for the user: a
// choice comes back later through the callback kept in a BoxAnswer attached to the window.
// Buttons, Escape and the close button all end in answer(), which destroys the window. The about
// box uses GTK's own dialog instead.
const char* const kAboutText = "Changes the map projection of raster nautical charts (BSB/KAP).";

const char* const kFileFormatsText =
    "File formats:\nBSB = Nautical Chart format\nTiff = Tagged Image File Format (with world "
    "file)\nRaw = Uncompressed binary output (huge)\nMBTiles = Web map tiles (PNG or WebP) in one "
    "SQLite file,\nfor chart plotters, navigation apps and web maps";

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

namespace {

// A box's answer is given once, whether by a button, Escape or the window's
// close button.
struct BoxAnswer {
    // May be empty, in which case answering just destroys the window.
    std::function<void(int)> answered;
    // The response for Escape and the window's close button; message_box sets it to that of the
    // first button.
    int escape = kBoxClose;
    bool given = false;
};

// Closes the box and then reports the response. A window without a BoxAnswer, such as one from
// info_box, is simply destroyed.
void answer(GtkWidget* window, int response) {
    auto* a = static_cast<BoxAnswer*>(g_object_get_data(G_OBJECT(window), "vorenza-answer"));
    std::function<void(int)> then;
    if (a && !a->given) {
        // Set before the window is destroyed, so that a second answer arriving meanwhile finds
        // nothing to call.
        a->given = true;
        // Copied out because destroying the window can free the BoxAnswer that holds the callback.
        then = a->answered;
    }
    gtk_widget_destroy(window);
    // Called last, when the box is already gone, so the callback can open another box without this
    // one still standing.
    if (then) then(response);
}

// The response travels as an integer packed into the button's data pointer, put there by
// button_row.
void button_clicked(GtkWidget* button, gpointer window) {
    answer(GTK_WIDGET(window),
           GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "vorenza-response")));
}

gboolean box_key(GtkWidget* window, GdkEventKey* event, gpointer) {
    // FALSE passes other keys on to GTK, which still needs them for Return, Tab and the mnemonics.
    if (event->keyval != GDK_KEY_Escape) return FALSE;
    auto* a = static_cast<BoxAnswer*>(g_object_get_data(G_OBJECT(window), "vorenza-answer"));
    answer(window, a ? a->escape : kBoxClose);
    return TRUE;
}

gboolean box_deleted(GtkWidget* window, GdkEvent*, gpointer) {
    auto* a = static_cast<BoxAnswer*>(g_object_get_data(G_OBJECT(window), "vorenza-answer"));
    answer(window, a ? a->escape : kBoxClose);
    // TRUE tells GTK the event is dealt with, so it does not go on to destroy the window by
    // itself.
    return TRUE;
}

// What every box has: it stands over the main window, Escape answers as its
// first button, and its default button has the focus, so Return presses it.
void finish_box(GtkWidget* window, GtkWidget* default_button, const char* title) {
    gtk_window_set_title(GTK_WINDOW(window), title ? title : "");
    g_signal_connect(window, "key-press-event", G_CALLBACK(box_key), nullptr);
    g_signal_connect(window, "delete-event", G_CALLBACK(box_deleted), nullptr);
    // Without a main window the box stands alone, with no parent to centre on.
    if (GtkWidget* main = gui_widgets().main_window) {
        gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(main));
        gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER_ON_PARENT);
    }
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
    // GTK accepts a widget as a window's default only once it is marked as able to be one, so this
    // comes before gtk_window_set_default.
    gtk_widget_set_can_default(default_button, TRUE);
    gtk_window_set_default(GTK_WINDOW(window), default_button);
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(default_button);
}

// A read-only text that scrolls and wraps, out of the Tab order's way.
GtkWidget* scrolled_text(const char* text) {
    GtkWidget* view = gtk_text_view_new();
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
    gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
    gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), FALSE);
    gtk_text_view_set_left_margin(GTK_TEXT_VIEW(view), 6);
    gtk_text_view_set_right_margin(GTK_TEXT_VIEW(view), 6);
    // The length -1 means the text runs to its terminating null.
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), text ? text : "", -1);
    GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroll), GTK_SHADOW_IN);
    gtk_widget_set_can_focus(gtk_scrolled_window_get_hscrollbar(GTK_SCROLLED_WINDOW(scroll)), FALSE);
    gtk_widget_set_can_focus(gtk_scrolled_window_get_vscrollbar(GTK_SCROLLED_WINDOW(scroll)), FALSE);
    gtk_container_add(GTK_CONTAINER(scroll), view);
    return scroll;
}

// The buttons at their natural size at the end of a row.
GtkWidget* button_row(GtkWidget* window, const std::vector<BoxButton>& buttons, GtkWidget** default_button) {
    GtkWidget* row = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(row), GTK_BUTTONBOX_END);
    gtk_box_set_spacing(GTK_BOX(row), 6);
    *default_button = nullptr;
    // The last button that is not destructive wins: for Save, Cancel and a destructive Delete,
    // that is Cancel. If all are destructive, *default_button stays null and the caller must
    // choose one.
    for (const BoxButton& b : buttons) {
        GtkWidget* button = gtk_button_new_with_mnemonic(b.label);
        g_object_set_data(G_OBJECT(button), "vorenza-response", GINT_TO_POINTER(b.response));
        // The window is passed as the handler's data, so it must be the one the row ends up in.
        g_signal_connect(button, "clicked", G_CALLBACK(button_clicked), window);
        if (b.destructive)
            gtk_style_context_add_class(gtk_widget_get_style_context(button), "destructive-action");
        gtk_container_add(GTK_CONTAINER(row), button);
        // Return presses the last button, unless that one drops something.
        if (!b.destructive) *default_button = button;
    }
    return row;
}

}  // namespace

// Shows a box and returns its window at once; the chosen response reaches answered later. An empty
// button list gets a single Close button, and details, when given, appear in a scrolling area
// below the message.
GtkWidget* message_box(const char* title, const char* message, const char* details,
                       GtkJustification justification, const std::vector<BoxButton>& buttons,
                       std::function<void(int)> answered, bool modal) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Only the details area grows with the window, so a box without one keeps a fixed size.
    gtk_window_set_resizable(GTK_WINDOW(window), details ? TRUE : FALSE);
    // The first button doubles as the way out: with Cancel then Save, neither destructive, Escape
    // answers Cancel while Return presses Save.
    auto* a = new BoxAnswer{std::move(answered), buttons.empty() ? kBoxClose : buttons.front().response};
    // The window owns the BoxAnswer from here on, and GTK runs the deleter when the window's data
    // is released.
    g_object_set_data_full(G_OBJECT(window), "vorenza-answer", a,
                           [](gpointer p) { delete static_cast<BoxAnswer*>(p); });
    GtkWidget* vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_container_set_border_width(GTK_CONTAINER(vbox), 18);
    GtkWidget* label = gtk_label_new(message ? message : "");
    gtk_label_set_justify(GTK_LABEL(label), justification);
    gtk_label_set_selectable(GTK_LABEL(label), FALSE);
    gtk_box_pack_start(GTK_BOX(vbox), label, FALSE, FALSE, 0);
    if (details) {
        GtkWidget* scroll = scrolled_text(details);
        // This is a minimum size, so the area can still grow with the window.
        gtk_widget_set_size_request(scroll, 560, 140);
        gtk_box_pack_start(GTK_BOX(vbox), scroll, TRUE, TRUE, 0);
    }
    GtkWidget* default_button = nullptr;
    const std::vector<BoxButton> shown = buttons.empty() ? std::vector<BoxButton>{{"_Close", kBoxClose}} : buttons;
    GtkWidget* row = button_row(window, shown, &default_button);
    // finish_box needs a button to focus, so when all are destructive the first in the row is
    // taken. The child list cannot be empty, since shown holds at least one button.
    if (!default_button) {
        GList* kids = gtk_container_get_children(GTK_CONTAINER(row));
        default_button = GTK_WIDGET(kids->data);
        // Frees just the list; the buttons still belong to the row.
        g_list_free(kids);
    }
    gtk_box_pack_end(GTK_BOX(vbox), row, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window), vbox);
    gtk_window_set_modal(GTK_WINDOW(window), modal ? TRUE : FALSE);
    finish_box(window, default_button, title);
    return window;
}

GtkWidget* error_box_full(const char* message, GtkJustification justification, const char* title) {
    return error_box_details(message, nullptr, justification, title);
}

// With null details this is a plain fixed-size box. No callback is passed, because Close is the
// sole button and its answer tells nothing.
GtkWidget* error_box_details(const char* message, const char* details,
                             GtkJustification justification, const char* title) {
    return message_box(title, message, details, justification, {{"_Close", kBoxClose}}, nullptr);
}

// The run's refusals: what to settle before it can start.
GtkWidget* error_box(const char* message) {
    return error_box_full(message, GTK_JUSTIFY_CENTER, "Cannot Run");
}

// Attaches no BoxAnswer, so the key and close handlers fall back to kBoxClose and answer() only
// destroys the window. Unlike message_box, it does not set the window modal.
GtkWidget* info_box(const char* text, const char* title) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_container_set_border_width(GTK_CONTAINER(vbox), 12);
    gtk_box_pack_start(GTK_BOX(vbox), scrolled_text(text), TRUE, TRUE, 0);
    GtkWidget* close = nullptr;
    gtk_box_pack_start(GTK_BOX(vbox), button_row(window, {{"_Close", kBoxClose}}, &close), FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window), vbox);
    finish_box(window, close, title);
    return window;
}

GtkWidget* info_box_sized(const char* text, const char* title, int width, int height) {
    GtkWidget* window = info_box(text, title);
    // The size request acts as a lower bound, so the user can enlarge the window but not shrink it
    // below this.
    gtk_widget_set_size_request(window, width, height);
    return window;
}

int about_box_show() {
    GtkWidget* about = gtk_about_dialog_new();
    GtkAboutDialog* dialog = GTK_ABOUT_DIALOG(about);
    gtk_about_dialog_set_program_name(dialog, "Vorenza");
    gtk_about_dialog_set_version(dialog, VORENZA_VERSION);
    gtk_about_dialog_set_comments(dialog, kAboutText);
    // The licence's own copyright line, so the holder is written once.
    const std::string licence = kLicenceText;
    // Takes the text from that word to the end of its line. If no newline follows, the computed
    // length is huge and substr stops at the end of the string.
    const size_t at = licence.find("Copyright");
    if (at != std::string::npos)
        gtk_about_dialog_set_copyright(dialog, licence.substr(at, licence.find('\n', at) - at).c_str());
    gtk_about_dialog_set_license(dialog, kLicenceText);
    gtk_about_dialog_set_wrap_license(dialog, TRUE);
    if (GdkPixbuf* logo = gdk_pixbuf_new_from_xpm_data(const_cast<const char**>(logo_xpm()))) {
        gtk_about_dialog_set_logo(dialog, logo);
        // The dialog holds its own reference to the logo, so the one from loading is dropped here.
        g_object_unref(logo);
    }
    if (GtkWidget* main = gui_widgets().main_window)
        gtk_window_set_transient_for(GTK_WINDOW(about), GTK_WINDOW(main));
    // Modal blocks input to the program's other windows, but the function still returns at once,
    // without waiting for the dialog to close.
    gtk_window_set_modal(GTK_WINDOW(about), TRUE);
    // Close, and Escape, answer with a response.
    g_signal_connect(about, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show_all(about);
    // Return closes it, as it does every box.
    if (GtkWidget* close = gtk_dialog_get_widget_for_response(GTK_DIALOG(about), GTK_RESPONSE_DELETE_EVENT)) {
        // As in finish_box, the button must be able to be a default before it is made one.
        gtk_widget_set_can_default(close, TRUE);
        gtk_window_set_default(GTK_WINDOW(about), close);
        gtk_widget_grab_focus(close);
    }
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

// The text has long paragraphs with few line breaks, so it goes into the wrapping, scrolling box;
// message_box's label would not wrap it.
int datum_info_box_show() {
    info_box_sized(kDatumTransformText, "Datum Transform Information", 300, 300);
    return 0;
}
