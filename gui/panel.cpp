// The projection parameter panel: one box per projection, built on its first
// selection and kept, so typed texts survive switching projections.
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "bsb/bsb.h"
#include "datum/datum.h"
#include "gctp/gctp.h"
#include "gctp/projections.h"
#include "gui/gui.h"
#include "gui/qmb.h"

namespace {

// Links a box of entries to the parameters it fills: row i of the box belongs to descriptor[i].
// The descriptors are not copied, so their array must outlive the box.
struct ParamBoxData {
    const ParamDescriptor* descriptor;
    int count;
    ProjInfo* proj;
};

// Tells which type stands behind an untyped box pointer: QmbBox for the first two kinds,
// QmbRadioSet for the last two.
enum BoxKind { kMultibox = 0, kCombobox = 1, kMultiRadio = 2, kComboRadio = 3 };

// Kind -1 with a null box means nothing was built, either because the projection was not selected
// yet or because it has no box.
struct ProjBoxEntry {
    int box_kind = -1;
    void* box = nullptr;
};
// Indexed directly by projection code, hence one slot more than the highest code. gui_proj_sel
// fills a slot once and then reuses it.
std::array<ProjBoxEntry, GCTP_MAXPROJ + 1> proj_box_table;
// One angle format box serves all projections, so the chosen format carries over from one to the
// next. It is null until the first call of gui_proj_sel.
DMSbox* angle_box = nullptr;
// The panel of the latest selection; proj_parameters_set finds the ProjInfo to fill through it.
ProjPanel* the_panel = nullptr;

QmbBox* multibox(ProjInfo* proj, const ProjForm& form) {
    return qmb_multibox_from_proj(proj, form.params.data(), static_cast<int>(form.params.size()));
}

// The angle format matters to the projections whose rows hold an angle.
bool has_angle_box(int code) {
    const GctpProjection* p = gctp_projection(code);
    if (!p) return false;
    for (const ProjForm& form : p->forms)
        for (const ParamDescriptor& row : form.params)
            if (row.is_angle) return true;
    return false;
}

// The first box becomes member 0 and is the one shown at the start. proj_parameters_set turns the
// member number into a parameter value, so the order of the two matters.
QmbRadioSet* multi_radio(QmbBox* first, const char* first_label, QmbBox* second,
                         const char* second_label) {
    QmbRadioSet* set = qmb_multiboxradio_new(1);
    qmb_multiboxradio_add(set, first, first_label);
    qmb_multiboxradio_add(set, second, second_label);
    return set;
}

// Builds the box of a projection; kind -1 when the projection has none.
ProjBoxEntry build_box(int code, ProjInfo* proj) {
    // The listed codes choose from a fixed list; every other code gets entries built from the
    // forms of its engine record.
    switch (code) {
        case 1: {
            QmbBox* box = qmb_combobox_new();
            qmb_combobox_add(box, get_utm_glist(), "UTM zone");
            qmb_combobox_set_data(box, proj);
            return {kCombobox, box};
        }
        case 2: {
            QmbRadioSet* set = qmb_comboboxradio_new(0);
            QmbBox* nad83 = qmb_combobox_new();
            qmb_combobox_add(nad83, getSP83List(), "State Plane Zone");
            qmb_combobox_set_data(nad83, proj);
            QmbBox* nad27 = qmb_combobox_new();
            qmb_combobox_add(nad27, getSP27List(), "State Plane Zone");
            qmb_combobox_set_data(nad27, proj);
            // NAD83 goes in first and so becomes member 0, the number proj_parameters_set takes to
            // mean the NAD83 list. The two handlers below use the same numbers.
            qmb_comboboxradio_add(set, nad83, "NAD83 zones");
            qmb_comboboxradio_add(set, nad27, "NAD27 zones");
            // The handler receives the datum name as its first argument. Both buttons report a
            // switch, the one going off first, so the Datum list ends on the name of the newly
            // chosen member.
            qmb_comboboxradio_handler_add_object(set, 0, G_CALLBACK(combo_datum_set),
                                                 const_cast<char*>(get_nad83_name()));
            qmb_comboboxradio_handler_add_object(set, 1, G_CALLBACK(combo_datum_set),
                                                 const_cast<char*>(get_nad27_name()));
            // Adding the members toggles no button that has a handler yet, so the datum of member
            // 0 is set by hand.
            combo_datum_set(get_nad83_name());
            return {kComboRadio, set};
        }
        case 32: {
            QmbBox* box = qmb_combobox_new();
            qmb_combobox_add(box, get_specials_glist(), "Projection");
            qmb_combobox_set_data(box, proj);
            return {kCombobox, box};
        }
        default: {
            // Two ways of giving the parameters are two boxes under radio buttons.
            const GctpProjection* p = gctp_projection(code);
            if (!p) return {};
            const ProjForm& first = p->forms[0];
            const ProjForm& second = p->forms[1];
            // Only a second form with rows makes a choice necessary; with an empty one the first
            // form stands alone, without radio buttons.
            if (!second.params.empty())
                return {kMultiRadio, multi_radio(multibox(proj, first), first.choice,
                                                 multibox(proj, second), second.choice)};
            if (!first.params.empty()) return {kMultibox, multibox(proj, first)};
            return {};
        }
    }
}

GtkWidget* entry_topbox(const ProjBoxEntry& e) {
    switch (e.box_kind) {
        case kMultibox: case kCombobox: return static_cast<QmbBox*>(e.box)->topbox;
        case kMultiRadio: case kComboRadio: return static_cast<QmbRadioSet*>(e.box)->topbox;
        default: return nullptr;
    }
}

// Showing has to go through the function of the kind, because a radio set must keep its inactive
// members hidden. The pointer cast relies on box_kind matching the box.
void show_entry(const ProjBoxEntry& e, bool show) {
    switch (e.box_kind) {
        case kMultibox:
            show ? qmb_multibox_show(static_cast<QmbBox*>(e.box))
                 : qmb_multibox_hide(static_cast<QmbBox*>(e.box));
            break;
        case kCombobox:
            show ? qmb_combobox_show(static_cast<QmbBox*>(e.box))
                 : qmb_combobox_hide(static_cast<QmbBox*>(e.box));
            break;
        case kMultiRadio:
            show ? qmb_multiboxradio_show(static_cast<QmbRadioSet*>(e.box))
                 : qmb_multiboxradio_hide(static_cast<QmbRadioSet*>(e.box));
            break;
        case kComboRadio:
            show ? qmb_comboboxradio_show(static_cast<QmbRadioSet*>(e.box))
                 : qmb_comboboxradio_hide(static_cast<QmbRadioSet*>(e.box));
            break;
        default:
            break;
    }
}

// Hides every built box before showing one, so at most one is visible. A code outside the table,
// or one without a box, leaves the row empty.
void clear_and_show_proj(int code) {
    for (const ProjBoxEntry& e : proj_box_table)
        if (e.box) show_entry(e, false);
    if (code >= 0 && code < static_cast<int>(proj_box_table.size()) && proj_box_table[static_cast<size_t>(code)].box)
        show_entry(proj_box_table[static_cast<size_t>(code)], true);
}

std::string trimmed(const std::string& text) {
    // Only blanks and tabs are cut. For "  45 " the first kept character is at 2 and the last at
    // 3, so the length is 3 + 1 - 2 = 2. An all-blank text is caught before that sum.
    const size_t b = text.find_first_not_of(" \t");
    return b == std::string::npos ? "" : text.substr(b, text.find_last_not_of(" \t") + 1 - b);
}

// The whole text as a number, blanks around it allowed; an empty text is 0.
bool parse_number(const std::string& text, double* value) {
    const std::string t = trimmed(text);
    *value = 0.0;
    if (t.empty()) return true;
    const char* first = t.data();
    const char* last = first + t.size();
    // std::from_chars takes a minus but no plus, so one plus is stepped over. "+-5" and a lone "+"
    // keep theirs and are refused.
    if (*first == '+' && t.size() > 1 && first[1] != '-') ++first;
    const auto [end, ec] = std::from_chars(first, last, *value);
    // The whole text must be used up, so "12abc" fails although 12 has already been stored in
    // *value; callers must go by the result. The last test turns away "inf" and "nan", which
    // std::from_chars accepts.
    return ec == std::errc() && end == last && std::isfinite(*value);
}

std::string label_of(const QmbBox* box, size_t row) {
    return gtk_label_get_text(GTK_LABEL(box->labels[row]));
}


int angle_mode() { return angle_box ? angle_box->mode : 0; }

// Each angle row's note says what its text reads as in the angle format.
void update_notes(QmbBox* box) {
    if (!box || !box->data) return;
    auto* data = static_cast<ParamBoxData*>(box->data);
    for (int i = 0; i < box->count && i < data->count; ++i) {
        const ParamDescriptor& d = data->descriptor[i];
        GtkWidget* note = box->notes[static_cast<size_t>(i)];
        if (!note || !d.is_angle) continue;
        const std::string text = gtk_entry_get_text(GTK_ENTRY(box->inputs[static_cast<size_t>(i)]));
        gtk_label_set_text(GTK_LABEL(note), angle_reading(text, angle_mode(), param_is_latitude(d)).c_str());
        gtk_widget_show(note);
    }
}

void update_all_notes();

void entry_edited(GtkEditable*, gpointer box) {
    update_notes(static_cast<QmbBox*>(box));
    panel_changed();
}

void list_changed(GtkComboBox*, gpointer) { panel_changed(); }

void format_toggled(GtkToggleButton* button, gpointer) {
    if (!gtk_toggle_button_get_active(button)) return;
    update_all_notes();
    panel_changed();
}

// A built box tells the window when what it holds changes; a parameter
// box's angles say what they read.
void watch_box(QmbBox* box, bool parameters) {
    for (size_t i = 0; i < box->inputs.size(); ++i) {
        GtkWidget* input = box->inputs[i];
        if (parameters) g_signal_connect(input, "changed", G_CALLBACK(entry_edited), box);
        else g_signal_connect(input, "changed", G_CALLBACK(list_changed), nullptr);
    }
    if (parameters) update_notes(box);
}

void watch_entry(const ProjBoxEntry& e) {
    switch (e.box_kind) {
        case kMultibox:
        case kCombobox:
            watch_box(static_cast<QmbBox*>(e.box), e.box_kind == kMultibox);
            break;
        case kMultiRadio:
        case kComboRadio: {
            auto* set = static_cast<QmbRadioSet*>(e.box);
            for (QmbBox* member : set->boxes) watch_box(member, e.box_kind == kMultiRadio);
            for (GtkWidget* b : set->buttons)
                g_signal_connect_swapped(b, "toggled", G_CALLBACK(panel_changed), nullptr);
            break;
        }
        default:
            break;
    }
}

// The chart whose zone the UTM list was last set to, and the zone of the
// chart loaded last.
std::string utm_preset_chart;
std::string loaded_chart;
int loaded_zone = 0;

// Called both when a chart is loaded and when UTM is selected, since either can come first;
// without a box it waits for the later call. Each newly loaded chart sets the list once, so a zone
// the user then picks is not overwritten on returning to UTM.
void apply_utm_preset() {
    auto* box = static_cast<QmbBox*>(proj_box_table[UTM].box);
    if (!box || loaded_chart.empty() || loaded_chart == utm_preset_chart) return;
    // The list holds zones 1..60 north, then 1..60 south.
    const int row = loaded_zone > 0 ? loaded_zone - 1 : 59 - loaded_zone;
    // Zone 31 gives row 30, and zone -31 gives row 59 + 31 = 90, the 31st of the southern half
    // that starts at row 60. Making the row active also puts its text in the entry.
    gtk_combo_box_set_active(GTK_COMBO_BOX(box->inputs[0]), row);
    utm_preset_chart = loaded_chart;
}

// A zone of the list, or a bare zone number; 0 when the text is neither.
long utm_zone_from(const std::string& text) {
    // std::atol stops at the first blank, so "07 (N, ..." gives 7 and "-07 (S, ..." gives -7.
    for (const std::string& row : get_utm_glist())
        if (text == row) return std::atol(text.c_str());
    const std::string t = trimmed(text);
    long zone = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), zone);
    // Anything after the number spoils it: " 17 " is accepted after trimming, but "17N" is not.
    const bool whole = ec == std::errc() && end == t.data() + t.size() && !t.empty();
    return whole && zone != 0 && zone >= -60 && zone <= 60 ? zone : 0;
}

}  // namespace

QmbBox* qmb_multibox_from_proj(ProjInfo* proj, const ParamDescriptor* descriptor, int n) {
    QmbBox* box = qmb_multibox_new();
    for (int i = 0; i < n; ++i) {
        qmb_multibox_add(box, descriptor[i].label);
        if (descriptor[i].is_angle)
            gtk_widget_set_tooltip_text(box->inputs.back(),
                                        param_is_latitude(descriptor[i])
                                            ? "A latitude, in the Angle Format chosen above"
                                            : "An angle, in the Angle Format chosen above");
    }
    qmb_multibox_set_data(box, new ParamBoxData{descriptor, n, proj});
    return box;
}

namespace {

// A special zone's row into proj; false when index names none.
bool copy_special(int index, ProjInfo* proj) {
    const GctpSpecial* sp = index >= 0 && index < GCTP_NUM_SPECIALS ? gctp_special(index) : nullptr;
    if (!sp || !proj) return false;
    proj->proj_name = sp->name;
    proj->zone = index;
    proj->projcode = SPECIALS;
    proj->datum = sp->datum;
    const char* dname = getDatumName(static_cast<int>(sp->datum));
    proj->datum_name = dname ? dname : "";
    for (int i = 0; i < 15; ++i) proj->params[i] = sp->parm[i];
    // The engine finds a special zone by the index in parameter 0, as the
    // console dialogue hands it over.
    proj->params[0] = static_cast<double>(index);
    return true;
}

// A parameter box's rows into proj; each refused row adds a line naming its
// field to problems.
int read_rows(QmbBox* box, ProjInfo* proj, std::vector<std::string>* problems) {
    if (!box || !box->data || !proj) return 0;
    auto* data = static_cast<ParamBoxData*>(box->data);
    const int mode = angle_mode();
    int refused = 0;
    for (int i = 0; i < qmb_multibox_get_n(box) && i < data->count; ++i) {
        const ParamDescriptor& d = data->descriptor[i];
        const std::string text = qmb_multibox_get_entry_n(box, i);
        const std::string field = label_of(box, static_cast<size_t>(i)) + ": ";
        double& value = proj->params[d.param_index];
        std::string problem;
        if (!parse_number(text, &value)) {
            problem = field + "\"" + trimmed(text) + "\" is not a number";
        } else if (d.is_angle && check_degrees(&value, mode) != 0) {
            problem = field + trimmed(text) + " is not an angle in the " + angle_format_name(mode) +
                      " format";
        } else if (param_is_latitude(d) && std::fabs(value) > 90000000.0) {
            // Packed DDDMMMSSS.SS grows with the angle: beyond 90 degrees is
            // beyond 090000000.
            problem = field + trimmed(text) + " is beyond 90 degrees north or south";
        } else if (const std::string why = param_range_problem(d, value); !why.empty()) {
            problem = field + trimmed(text) + " is out of range: " + why;
        }
        if (problem.empty()) continue;
        if (problems) problems->push_back(problem);
        ++refused;
    }
    return refused;
}

// What the panel holds for projection code, into proj, as a run reads it;
// quiet leaves the lists and the standard output alone.
int read_panel(int code, ProjInfo* proj, std::vector<std::string>* problems, bool quiet) {
    if (code < 0 || code >= static_cast<int>(proj_box_table.size())) return 0;
    const ProjBoxEntry& e = proj_box_table[static_cast<size_t>(code)];
    if (!e.box || !proj) return 0;
    switch (code) {
        case UTM: {
            auto* box = static_cast<QmbBox*>(e.box);
            std::string text;
            qmb_combobox_get_entry_n(box, 0, &text);
            proj->zone = utm_zone_from(text);
            proj->projcode = UTM;
            if (proj->zone == 0)
                problems->push_back(label_of(box, 0) + ": \"" + text + "\" is not a zone of the list");
            break;
        }
        case SPCS: {
            auto* set = static_cast<QmbRadioSet*>(e.box);
            QmbBox* member = qmb_comboboxradio_get_current_combobox(set);
            const bool nad83 = qmb_comboboxradio_get_current_boxid(set) == 0;
            std::string text;
            qmb_combobox_get_entry_n(member, 0, &text);
            if (!quiet) {
                auto* own = static_cast<ProjInfo*>(member->data);
                member->data = proj;
                if (nad83) SP83_zone_handler(nullptr, member);
                else SP27_zone_handler(nullptr, member);
                member->data = own;
            } else {
                proj->zone = nad83 ? getCodeForSP83(text) : getCodeForSP27(text);
                proj->datum = nad83 ? DATUM_NAD83 : DATUM_NAD27;
            }
            if (proj->zone < 0)
                problems->push_back(label_of(member, 0) + ": \"" + text + "\" is not a zone of the list");
            break;
        }
        case SPECIALS: {
            std::string text;
            qmb_combobox_get_entry_n(static_cast<QmbBox*>(e.box), 0, &text);
            const int index = get_specials_code_from_name(text);
            if (index < 0) return -1;
            if (quiet) copy_special(index, proj);
            else set_specials_params(index, proj);
            return 0;
        }
        default:
            if (e.box_kind != kMultiRadio) {
                read_rows(static_cast<QmbBox*>(e.box), proj, problems);
                break;
            }
            // The active member's rows, and which way they give the parameters.
            auto* set = static_cast<QmbRadioSet*>(e.box);
            const int member = qmb_multiboxradio_get_current_boxid(set);
            read_rows(qmb_multiboxradio_get_current_multibox(set), proj, problems);
            proj->params[gctp_projection(code)->form_param] = member == 0 ? 0.0 : 1.0;
            if (code == SOM && member == 0) proj->params[9] = GCTP_LANDSAT_RATIO;
            break;
    }
    return problems->empty() ? 0 : -1;
}

}  // namespace

int handle_general_param_set(GtkWidget*, QmbBox* box, std::vector<std::string>* problems) {
    if (!box || !box->data) return 0;
    return read_rows(box, static_cast<ParamBoxData*>(box->data)->proj, problems);
}

int set_specials_params(int index, ProjInfo* proj) {
    if (!copy_special(index, proj)) return -1;
    combo_datum_set(proj->datum_name.c_str());
    force_linear_units();
    return 0;
}

void proj_combo_handler(GtkWidget* combo, ProjPanel* panel) {
    const std::string text = combo_text(combo);
    for (const GctpProjection& proj : gctp_projections()) {
        if (gctp_known_code(proj.code) && text == proj.name) {
            gui_proj_sel(static_cast<int>(proj.code), panel, proj.name);
            return;
        }
    }
}

int gui_proj_sel(int code, ProjPanel* panel, const char* name) {
    the_panel = panel;
    ProjInfo* proj = panel->proj;
    for (double& p : proj->params) p = 0.0;
    gtk_widget_show(panel->panel_box);
    if (!angle_box) {
        angle_box = DMSbox_new();
        gtk_box_pack_start(GTK_BOX(panel->angle_row), angle_box->frame, TRUE, TRUE, 0);
        for (GtkWidget* b : angle_box->buttons)
            g_signal_connect(b, "toggled", G_CALLBACK(format_toggled), nullptr);
    }
    gtk_widget_hide(panel->angle_row);
    gtk_widget_hide(angle_box->frame);
    proj->proj_name = name ? name : "";
    proj->projcode = code;
    if (code == 0) force_angle_units();
    else force_linear_units();

    if (code == 0) {
        gtk_widget_hide(panel->panel_box);
        proj->projcode = 0;
    } else if (code > 0 && code < static_cast<int>(proj_box_table.size()) &&
               !proj_box_table[static_cast<size_t>(code)].box) {
        ProjBoxEntry e = build_box(code, proj);
        if (e.box) {
            gtk_box_pack_start(GTK_BOX(panel->param_row), entry_topbox(e), TRUE, TRUE, 0);
            proj_box_table[static_cast<size_t>(code)] = e;
            watch_entry(e);
        }
    }
    if (has_angle_box(code)) {
        gtk_widget_show(panel->angle_row);
        gtk_widget_show_all(angle_box->frame);
    }
    if (code == UTM) apply_utm_preset();
    combo_datum_enable(code == SPCS ? 0 : 1);
    clear_and_show_proj(code);
    gtk_widget_queue_resize(panel->panel_box);
    panel_changed();
    return code;
}

int proj_parameters_set(int code) {
    ProjInfo* proj = the_panel ? the_panel->proj : nullptr;
    std::vector<std::string> problems;
    if (read_panel(code, proj, &problems, false) == 0) return 0;
    if (problems.empty()) {
        error_box("Unknown projection name!\nUse the pulldown list");
        return -1;
    }
    std::string text = "Recheck these parameters; nothing was converted:";
    for (const std::string& p : problems) text += "\n" + p;
    error_box(text.c_str());
    return -1;
}

bool panel_read_quietly(ProjInfo* proj) {
    if (!the_panel || !the_panel->proj || !proj) return false;
    *proj = *the_panel->proj;
    for (double& p : proj->params) p = 0.0;
    std::vector<std::string> problems;
    if (read_panel(static_cast<int>(proj->projcode), proj, &problems, true) != 0) return false;
    if (proj->projcode != SPCS && proj->projcode != SPECIALS) {
        proj->datum_name = combo_text(gui_widgets().datum_combo);
        proj->datum = getCodeForDatum(proj->datum_name);
    } else {
        proj->datum_name = datum_name(proj->datum);
    }
    proj->units_name = get_current_units_name();
    proj->units = getCodeForUnits(proj->units_name);
    return proj->datum >= 0 && proj->units >= 0;
}

namespace {

// The shortest text without an exponent that reads back as exactly v.
std::string exact_text(double v) {
    char buf[400];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return ec == std::errc() ? std::string(buf, end) : std::to_string(v);
}

// Decimal degrees where every angle reads back exactly so, else packed.
int show_rows(QmbBox* box, const double params[15]) {
    auto* data = static_cast<ParamBoxData*>(box->data);
    bool decimal = true;
    for (int i = 0; i < data->count; ++i) {
        const ParamDescriptor& d = data->descriptor[i];
        if (!d.is_angle) continue;
        double v = 0.0;
        if (!parse_number(exact_text(pak2deg(params[d.param_index])), &v) || check_degrees(&v, 2) != 0 ||
            v != params[d.param_index])
            decimal = false;
    }
    const int mode = decimal ? 2 : 0;
    if (angle_box) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(angle_box->buttons[mode]), TRUE);
    for (int i = 0; i < data->count; ++i) {
        const ParamDescriptor& d = data->descriptor[i];
        const double v = params[d.param_index];
        const std::string text = d.is_angle && decimal ? exact_text(pak2deg(v)) : exact_text(v);
        gtk_entry_set_text(GTK_ENTRY(box->inputs[static_cast<size_t>(i)]), text.c_str());
    }
    return mode;
}

// The row of a zone list whose code is zone; -1 when none.
int zone_row(const std::vector<std::string>& texts, int nad, long zone) {
    for (size_t i = 0; i < texts.size(); ++i)
        if ((nad == 83 ? getCodeForSP83(texts[i]) : getCodeForSP27(texts[i])) == zone)
            return static_cast<int>(i);
    return -1;
}

}  // namespace

bool panel_show_system(long code, long zone, long unit, long datum, const double params[15],
                       std::string* why) {
    const GuiWidgets& w = gui_widgets();
    const char* name = gui_proj_name(static_cast<int>(code));
    if (!name || !combo_set_text(w.proj_combo, name)) {
        *why = "the window lists no projection " + std::to_string(code);
        return false;
    }
    if (the_panel && the_panel->proj->projcode != code) gui_proj_sel(static_cast<int>(code), the_panel, name);
    const ProjBoxEntry& e = proj_box_table[static_cast<size_t>(code)];
    if (code == UTM) {
        if (zone == 0 || zone < -60 || zone > 60) {
            *why = "UTM zone " + std::to_string(zone) + " is not in the zone list";
            return false;
        }
        utm_preset_chart = loaded_chart;  // the system's zone, not the chart's
        gtk_combo_box_set_active(GTK_COMBO_BOX(static_cast<QmbBox*>(e.box)->inputs[0]),
                                 zone > 0 ? static_cast<int>(zone) - 1 : 59 - static_cast<int>(zone));
    } else if (code == SPCS) {
        auto* set = static_cast<QmbRadioSet*>(e.box);
        const int nad = datum == DATUM_NAD27 ? 27 : 83;
        const int member = nad == 83 ? 0 : 1;
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(set->buttons[static_cast<size_t>(member)]), TRUE);
        const int row = zone_row(nad == 83 ? getSP83List() : getSP27List(), nad, zone);
        if (row < 0) {
            *why = "State Plane zone " + std::to_string(zone) + " is not in the window's NAD" +
                   std::to_string(nad) + " list";
            return false;
        }
        gtk_combo_box_set_active(GTK_COMBO_BOX(set->boxes[static_cast<size_t>(member)]->inputs[0]), row);
    } else if (e.box_kind == kMultibox) {
        show_rows(static_cast<QmbBox*>(e.box), params);
    } else if (e.box_kind == kMultiRadio) {
        auto* set = static_cast<QmbRadioSet*>(e.box);
        const int member = params[gctp_projection(code)->form_param] != 0.0 ? 1 : 0;
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(set->buttons[static_cast<size_t>(member)]), TRUE);
        show_rows(set->boxes[static_cast<size_t>(member)], params);
    }
    if (code != SPCS && !combo_set_text(w.datum_combo, datum_name(datum))) {
        *why = "the datum list has no " + std::string(datum_name(datum));
        return false;
    }
    const char* units = getUnitsForCode(static_cast<int>(unit));
    if (!units || !combo_set_text(w.units_combo, units)) {
        *why = "the unit list has no unit " + std::to_string(unit);
        return false;
    }
    // What a run will read is the system itself, to the last bit.
    ProjInfo read;
    if (!panel_read_quietly(&read)) {
        *why = "the panel does not read back";
        return false;
    }
    const DatumRecord* want = datum_record(datum);
    const DatumRecord* got = datum_record(read.datum);
    bool same = read.projcode == code && read.units == unit && want && got &&
                std::string(want->name) == got->name;
    if (code == UTM || code == SPCS) same = same && read.zone == zone;
    for (int i = 0; i < 15; ++i) same = same && read.params[i] == params[i];
    if (!same) *why = "the panel cannot hold all of its parameters";
    return same;
}

std::string angle_reading(const std::string& typed, int mode, bool latitude) {
    const std::string t = trimmed(typed);
    if (t.empty()) return "";
    double v = 0.0;
    if (!parse_number(t, &v)) return "\"" + t + "\" is not a number";
    double packed = v;
    if (check_degrees(&packed, mode) != 0)
        return t + " is not an angle in the " + std::string(angle_format_name(mode)) + " format";
    const double degrees = pak2deg(packed);
    // To the tenth of a second shown, carried into minutes and degrees.
    const long long tenths = std::llround(std::fabs(degrees) * 36000.0);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s%lld\u00b0%02lld'%04.1f\"", degrees < 0 && tenths > 0 ? "-" : "",
                  tenths / 36000, tenths % 36000 / 600, static_cast<double>(tenths % 600) / 10.0);
    std::string reading = t + " reads as " + buf;
    if (latitude && std::fabs(packed) > 90000000.0) reading += ", beyond 90 degrees";
    if (mode != 2 && v != 0.0 && std::fabs(degrees) < 1.0)
        reading += "\nUnder a degree. For " + t + " degrees choose DDD.DDD above.";
    return reading;
}

namespace {

void update_all_notes() {
    for (const ProjBoxEntry& e : proj_box_table) {
        if (e.box_kind == kMultibox) update_notes(static_cast<QmbBox*>(e.box));
        if (e.box_kind == kMultiRadio)
            for (QmbBox* m : static_cast<QmbRadioSet*>(e.box)->boxes) update_notes(m);
    }
}

}  // namespace

void panel_changed() {
    if (!gui_widgets().output_entry) return;  // the window is still being built
    preview_system_changed();
    output_suggest();
}

// May be called before the UTM box exists; the chart and zone are remembered and applied when UTM
// is selected.
void panel_preset_utm_zone(const std::string& chart, int zone) {
    loaded_chart = chart;
    loaded_zone = zone;
    apply_utm_preset();
}

// The kind tells the caller which type to cast the result to. A code out of range or without a
// built box gives null and kind -1.
void* panel_box_for(int code, int* kind) {
    if (code < 0 || code >= static_cast<int>(proj_box_table.size())) {
        if (kind) *kind = -1;
        return nullptr;
    }
    if (kind) *kind = proj_box_table[static_cast<size_t>(code)].box_kind;
    return proj_box_table[static_cast<size_t>(code)].box;
}

DMSbox* panel_angle_box() { return angle_box; }
