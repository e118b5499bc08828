// Compound widgets: labelled entry columns, labelled combo columns, radio
// sets that show one member box at a time, and the angle-format box.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

struct QmbRadioSet;

struct QmbBox {
    GtkWidget* topbox = nullptr;
    GtkWidget* rows_box = nullptr;
    GtkWidget* button_row = nullptr;
    std::vector<GtkWidget*> rows;
    std::vector<GtkWidget*> inputs;
    std::vector<GtkWidget*> labels;
    // A multibox row's line under its entry: what the text reads as (angles
    // only; hidden for the other rows).
    std::vector<GtkWidget*> notes;
    GtkSizeGroup* label_width = nullptr;  // a multibox's labels, one width: entries line up
    int count = 0;
    QmbRadioSet* owner = nullptr;
    void* data = nullptr;
};

struct QmbRadioSet {
    std::vector<QmbBox*> boxes;
    std::vector<GtkWidget*> buttons;
    GtkWidget* topbox = nullptr;
    GtkWidget* button_box = nullptr;
    GtkWidget* member_area = nullptr;
    GSList* group = nullptr;
    int current = 0;
    int count = 0;
    bool combo = false;  // members are comboboxes
};

struct DMSbox {
    GtkWidget* buttons[3] = {};
    GtkWidget* row = nullptr;
    GtkWidget* frame = nullptr;
    int mode = 0;
};

QmbBox* qmb_multibox_new();
void qmb_multibox_add(QmbBox* box, const char* label);
// nullptr when i is outside the rows.
const char* qmb_multibox_get_entry_n(QmbBox* box, int i);
int qmb_multibox_get_n(QmbBox* box);
void qmb_multibox_set_data(QmbBox* box, void* data);
void qmb_multibox_show(QmbBox* box);
void qmb_multibox_hide(QmbBox* box);
GtkWidget* qmb_multibox_topbox(QmbBox* box);

QmbBox* qmb_combobox_new();
void qmb_combobox_add(QmbBox* box, const std::vector<std::string>& list, const char* label);
// The text the row's combo shows; empty optional when i is outside the rows.
bool qmb_combobox_get_entry_n(QmbBox* box, int i, std::string* text);
void qmb_combobox_set_data(QmbBox* box, void* data);
void qmb_combobox_show(QmbBox* box);
void qmb_combobox_hide(QmbBox* box);
GtkWidget* qmb_combobox_topbox(QmbBox* box);

QmbRadioSet* qmb_multiboxradio_new(int vertical);
QmbRadioSet* qmb_comboboxradio_new(int vertical);
void qmb_multiboxradio_add(QmbRadioSet* set, QmbBox* box, const char* label);
void qmb_comboboxradio_add(QmbRadioSet* set, QmbBox* box, const char* label);
void qmb_comboboxradio_handler_add_object(QmbRadioSet* set, int i, GCallback handler,
                                          gpointer object);
void qmb_multiboxradio_show(QmbRadioSet* set);
void qmb_comboboxradio_show(QmbRadioSet* set);
void qmb_multiboxradio_hide(QmbRadioSet* set);
void qmb_comboboxradio_hide(QmbRadioSet* set);
GtkWidget* qmb_multiboxradio_topbox(QmbRadioSet* set);
GtkWidget* qmb_comboboxradio_topbox(QmbRadioSet* set);
int qmb_multiboxradio_get_current_boxid(QmbRadioSet* set);
int qmb_comboboxradio_get_current_boxid(QmbRadioSet* set);
QmbBox* qmb_multiboxradio_get_current_multibox(QmbRadioSet* set);
QmbBox* qmb_comboboxradio_get_current_combobox(QmbRadioSet* set);

DMSbox* DMSbox_new();
