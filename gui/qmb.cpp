// Compound widgets. Records are created once and live as long as the program.
#include "gui/qmb.h"

#include "gui/gui.h"

namespace {

// Builds the compound widgets of the parameter panels: columns of labelled entries or combos,
// radio sets that show one such column at a time, and the three-way angle format chooser.
// Multiboxes and comboboxes share one record and differ only in the row they build, which
// box_append files in parallel vectors; the two kinds of radio set share one implementation in the
// same way. A box learns its set when radio_add takes it in, and from then on the toggled signal
// keeps the set's current index and the visible column together. Rows are read back by index, in
// the order they were added.
QmbBox* box_new() {
    auto* box = new QmbBox;
    box->topbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 5);
    box->rows_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 5);
    box->button_row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
    gtk_box_pack_start(GTK_BOX(box->topbox), box->rows_box, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box->topbox), box->button_row, TRUE, TRUE, 0);
    return box;
}

// Pushes to all four vectors at once, so that index i means the same row in each and count stays
// equal to their size. Combobox rows come without a note, so an element of notes can be null.
void box_append(QmbBox* box, GtkWidget* row, GtkWidget* input, GtkWidget* label,
                GtkWidget* note = nullptr) {
    box->rows.push_back(row);
    box->inputs.push_back(input);
    box->labels.push_back(label);
    box->notes.push_back(note);
    ++box->count;
    gtk_box_pack_start(GTK_BOX(box->rows_box), row, TRUE, TRUE, 0);
}

// Showing everything below the topbox also brings up rows added since the last show. The notes are
// exempt, since qmb_multibox_add marks them no_show_all.
void box_show(QmbBox* box) {
    if (box) gtk_widget_show_all(box->topbox);
}

// Only the outer box is hidden; the widgets inside keep their own visible flags, so a hidden note
// stays hidden when the box comes back.
void box_hide(QmbBox* box) {
    if (box) gtk_widget_hide(box->topbox);
}

// Both buttons of a change report here: the one going off, then the one coming
// on; so the set ends on the newly active member.
void radio_toggled(GtkToggleButton*, QmbBox* member) {
    QmbRadioSet* owner = member->owner;
    if (!owner) return;
    // Hiding every member before one is shown leaves one column visible. Going from member 0 to
    // member 2, the first signal comes from button 0 and leaves current at 0; the second, from
    // button 2, sets current to 2 and shows that column.
    for (int i = 0; i < owner->count; ++i) {
        if (owner->boxes[static_cast<size_t>(i)] == member) owner->current = i;
        box_hide(owner->boxes[static_cast<size_t>(i)]);
    }
    box_show(member);
}

// A nonzero vertical stacks the buttons. The members share one horizontal area, which works
// because all but one of them are hidden.
QmbRadioSet* radio_new(int vertical, bool combo) {
    auto* set = new QmbRadioSet;
    set->combo = combo;
    set->topbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 5);
    set->button_box =
        gtk_box_new(vertical ? GTK_ORIENTATION_VERTICAL : GTK_ORIENTATION_HORIZONTAL, 5);
    set->member_area = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
    // A combo set keeps its natural height with 5 pixels of padding; a multibox set takes a share
    // of the spare room.
    const gboolean grow = combo ? FALSE : TRUE;
    const guint pad = combo ? 5 : 0;
    gtk_box_pack_start(GTK_BOX(set->topbox), set->button_box, grow, grow, pad);
    gtk_box_pack_start(GTK_BOX(set->topbox), set->member_area, grow, grow, pad);
    return set;
}

void radio_add(QmbRadioSet* set, QmbBox* box, const char* label) {
    // The group is null for the first button, which starts a new group; later buttons join it.
    GtkWidget* button = gtk_radio_button_new_with_label(set->group, label);
    // GTK changes the head of the group list when a button joins, so the group is fetched again
    // after each one and never reused from before.
    set->group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(button));
    set->boxes.push_back(box);
    set->buttons.push_back(button);
    gtk_box_pack_start(GTK_BOX(set->button_box), button, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(set->member_area), box->topbox, TRUE, TRUE, 0);
    // GTK makes the first button of a new group active by itself, so the first member is the one
    // shown and current starts at 0 to agree with it.
    if (set->count == 0) {
        set->current = 0;
        box_show(box);
    } else {
        box_hide(box);
    }
    ++set->count;
    box->owner = set;
    // Connected last, when the box, its button, the count and the owner are all in place, because
    // radio_toggled walks the owner's boxes up to count.
    g_signal_connect(button, "toggled", G_CALLBACK(radio_toggled), box);
}

void radio_show(QmbRadioSet* set) {
    if (!set) return;
    // The topbox is not shown with show_all, which would bring up every member column at once. The
    // containers are shown singly and the loop below decides for each member.
    gtk_widget_show(set->topbox);
    gtk_widget_show(set->member_area);
    gtk_widget_show_all(set->button_box);
    for (int i = 0; i < set->count; ++i) {
        if (i == set->current) box_show(set->boxes[static_cast<size_t>(i)]);
        else box_hide(set->boxes[static_cast<size_t>(i)]);
    }
}

void radio_hide(QmbRadioSet* set) {
    if (set) gtk_widget_hide(set->topbox);
}

// Gives null for an empty set too: current is 0 and count is 0, so the range test fails before
// boxes is indexed.
QmbBox* radio_current(QmbRadioSet* set) {
    if (!set || set->current < 0 || set->current >= set->count) return nullptr;
    return set->boxes[static_cast<size_t>(set->current)];
}

// The button going off reports here as well; the test for the active state skips it, so mode
// changes only to the index of the button coming on.
void dms_toggled(GtkToggleButton* button, DMSbox* dms) {
    for (int i = 0; i < 3; ++i)
        if (GTK_WIDGET(button) == dms->buttons[i] && gtk_toggle_button_get_active(button))
            dms->mode = i;
}

}  // namespace

QmbBox* qmb_multibox_new() { return box_new(); }

void qmb_multibox_add(QmbBox* box, const char* label) {
    // Label | entry, and under the entry its note. Long labels wrap, so
    // every projection's panel keeps the column's width.
    GtkWidget* row = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(row), 12);
    gtk_grid_set_row_spacing(GTK_GRID(row), 2);
    GtkWidget* entry = gtk_entry_new();
    GtkWidget* text = gtk_label_new_with_mnemonic(label);
    // Ties the label's underscore letter to the entry, so that Alt with that letter moves the
    // focus there.
    gtk_label_set_mnemonic_widget(GTK_LABEL(text), entry);
    gtk_label_set_xalign(GTK_LABEL(text), 0.0f);
    gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(text), 22);
    gtk_label_set_width_chars(GTK_LABEL(text), 18);
    atk_object_set_name(gtk_widget_get_accessible(entry), label);
    gtk_entry_set_width_chars(GTK_ENTRY(entry), 12);
    gtk_widget_set_hexpand(entry, TRUE);
    GtkWidget* note = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(note), 0.0f);
    gtk_label_set_line_wrap(GTK_LABEL(note), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(note), 30);
    gtk_style_context_add_class(gtk_widget_get_style_context(note), "dim-label");
    // Without this, box_show would open an empty line under each entry. A note therefore appears
    // only when it is shown by itself.
    gtk_widget_set_no_show_all(note, TRUE);
    // Every row is a grid of its own, so the columns would not line up by themselves. The size
    // group, made with the first row, gives all the labels the width of the widest.
    if (!box->label_width) box->label_width = gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL);
    gtk_size_group_add_widget(box->label_width, text);
    gtk_grid_attach(GTK_GRID(row), text, 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(row), entry, 1, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(row), note, 1, 1, 1, 1);
    box_append(box, row, entry, text, note);
}

// The text belongs to the entry and lasts only until the entry changes, so copy it if it is to be
// kept.
const char* qmb_multibox_get_entry_n(QmbBox* box, int i) {
    if (!box || i < 0 || i >= box->count) return nullptr;
    return gtk_entry_get_text(GTK_ENTRY(box->inputs[static_cast<size_t>(i)]));
}

int qmb_multibox_get_n(QmbBox* box) { return box ? box->count : 0; }
// Only the pointer is stored. The box must not be null here, whereas show, hide and get_n accept
// null.
void qmb_multibox_set_data(QmbBox* box, void* data) { box->data = data; }
void qmb_multibox_show(QmbBox* box) { box_show(box); }
void qmb_multibox_hide(QmbBox* box) { box_hide(box); }
GtkWidget* qmb_multibox_topbox(QmbBox* box) { return box->topbox; }

QmbBox* qmb_combobox_new() { return box_new(); }

void qmb_combobox_add(QmbBox* box, const std::vector<std::string>& list, const char* label) {
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    GtkWidget* combo = combo_new_with_list(list);
    GtkWidget* text = gtk_label_new(label);
    gtk_label_set_xalign(GTK_LABEL(text), 0.0f);
    atk_object_set_name(gtk_widget_get_accessible(combo), label);
    gtk_box_pack_start(GTK_BOX(row), combo, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(row), text, FALSE, FALSE, 0);
    box_append(box, row, combo, text);
}

// When i is out of range the result is false and *text is left as it was.
bool qmb_combobox_get_entry_n(QmbBox* box, int i, std::string* text) {
    if (!box || i < 0 || i >= box->count) return false;
    *text = combo_text(box->inputs[static_cast<size_t>(i)]);
    return true;
}

void qmb_combobox_set_data(QmbBox* box, void* data) { box->data = data; }
void qmb_combobox_show(QmbBox* box) { box_show(box); }
void qmb_combobox_hide(QmbBox* box) { box_hide(box); }
GtkWidget* qmb_combobox_topbox(QmbBox* box) { return box->topbox; }

QmbRadioSet* qmb_multiboxradio_new(int vertical) { return radio_new(vertical, false); }
QmbRadioSet* qmb_comboboxradio_new(int vertical) { return radio_new(vertical, true); }
void qmb_multiboxradio_add(QmbRadioSet* set, QmbBox* box, const char* label) {
    radio_add(set, box, label);
}
void qmb_comboboxradio_add(QmbRadioSet* set, QmbBox* box, const char* label) {
    radio_add(set, box, label);
}

// The connection is swapped, so the handler receives object first instead of the button. It runs
// when the button goes off as well as on, and after radio_toggled, which was connected earlier, so
// set->current is already up to date when the button comes on.
void qmb_comboboxradio_handler_add_object(QmbRadioSet* set, int i, GCallback handler,
                                          gpointer object) {
    if (!set || i < 0 || i >= set->count) return;
    g_signal_connect_swapped(set->buttons[static_cast<size_t>(i)], "toggled", handler, object);
}

void qmb_multiboxradio_show(QmbRadioSet* set) { radio_show(set); }
void qmb_comboboxradio_show(QmbRadioSet* set) { radio_show(set); }
void qmb_multiboxradio_hide(QmbRadioSet* set) { radio_hide(set); }
void qmb_comboboxradio_hide(QmbRadioSet* set) { radio_hide(set); }
GtkWidget* qmb_multiboxradio_topbox(QmbRadioSet* set) { return set->topbox; }
GtkWidget* qmb_comboboxradio_topbox(QmbRadioSet* set) { return set->topbox; }
// A null set gives -1, but a set without members gives 0; radio_current is the one that tells an
// empty set apart.
int qmb_multiboxradio_get_current_boxid(QmbRadioSet* set) { return set ? set->current : -1; }
int qmb_comboboxradio_get_current_boxid(QmbRadioSet* set) { return set ? set->current : -1; }
QmbBox* qmb_multiboxradio_get_current_multibox(QmbRadioSet* set) { return radio_current(set); }
QmbBox* qmb_comboboxradio_get_current_combobox(QmbRadioSet* set) { return radio_current(set); }

DMSbox* DMSbox_new() {
    // The order fixes the meaning of mode, and settings.cpp writes that number to the settings
    // file, so reordering would change what saved files mean. For 45 degrees 30 minutes the packed
    // form is 45 x 1000000 + 30 x 1000 = 45030000, and the second form 45 x 10000 + 30 x 100 =
    // 453000.
    static const char* const kLabels[3] = {"DDDMMMSSS.S", "DDDMMSS.S", "DDD.DDD"};
    static const char* const kTips[3] = {
        "Packed degrees, minutes and seconds: 45 degrees 30 minutes is 45030000, "
        "west or south negative",
        "Degrees, two-digit minutes and seconds: 45 degrees 30 minutes is 453000, "
        "west or south negative",
        "Decimal degrees: 45 degrees 30 minutes is 45.5, west or south negative"};
    auto* dms = new DMSbox;
    dms->row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    GSList* group = nullptr;
    for (int i = 0; i < 3; ++i) {
        dms->buttons[i] = gtk_radio_button_new_with_label(group, kLabels[i]);
        group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(dms->buttons[i]));
        gtk_widget_set_tooltip_text(dms->buttons[i], kTips[i]);
        gtk_box_pack_start(GTK_BOX(dms->row), dms->buttons[i], FALSE, FALSE, 0);
        g_signal_connect(dms->buttons[i], "toggled", G_CALLBACK(dms_toggled), dms);
    }
    dms->frame = gtk_frame_new("Angle Format");
    gtk_container_add(GTK_CONTAINER(dms->frame), dms->row);
    // The first button is active from the start without a toggled signal, so mode is set by hand
    // to match it.
    dms->mode = 0;
    return dms;
}
