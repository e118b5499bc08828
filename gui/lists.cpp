// The window's choice lists, their lookups, and the operations on the main
// window's Datum and Units lists.
#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <cstdio>
#include <cstring>

#include "datum/datum.h"
#include "gctp/gctp.h"
#include "gctp/projections.h"
#include "gui/gui.h"
#include "gui/qmb.h"
#include "output/sinks.h"

namespace {

// The units in the window's list order.
constexpr long kUnitOrder[] = {FEET, METER, INT_FEET, DEGREE, SECOND, RADIAN};


// A name's letters and digits, lower-cased: "Wake-Eniwetok_'60" and
// "Wake-Eniwetok_60" are one name spelled two ways.
std::string name_key(const char* name) {
    std::string key;
    for (const char* c = name; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
            key += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    return key;
}

// Two records are one datum when their names differ only in spelling and
// they shift alike on the same figure; the list shows it once, under its
// first record's name.
bool same_datum(const DatumRecord& a, const DatumRecord& b) {
    return name_key(a.name) == name_key(b.name) && a.spheroid == b.spheroid && a.da == b.da &&
           a.df == b.df && a.dx == b.dx && a.dy == b.dy && a.dz == b.dz;
}

gboolean is_separator(GtkTreeModel* model, GtkTreeIter* it, gpointer) {
    gchar* text = nullptr;
    gtk_tree_model_get(model, it, 0, &text, -1);
    const bool empty = !text || !*text;
    g_free(text);
    return empty ? TRUE : FALSE;
}

// State and zone name, joined by one blank, form both the list text in zone_texts and the key in
// zone_code. The two joins must stay identical or no choice would be found again.
struct ZoneRow {
    std::string state;
    std::string zone_name;
    int code;
};

// NAD27: every record of the engine's NAD27 table. NAD83: the same rows with
// ten exceptions where the single-zone states took one code.
const std::vector<ZoneRow>& sp_zones(int nad) {
    // Built once, on the first call, and kept for the whole run, so the returned reference stays
    // valid. A null engine table gives an empty list.
    static const std::vector<ZoneRow> sp27 = [] {
        std::vector<ZoneRow> rows;
        int count = 0;
        const StplnRecord* table = stpln_table(27, &count);
        for (int i = 0; table && i < count; ++i)
            rows.push_back({table[i].state, table[i].zone_name, static_cast<int>(table[i].zone)});
        return rows;
    }();
    // Starts as a copy of sp27, which therefore has to be initialised first.
    static const std::vector<ZoneRow> sp83 = [] {
        std::vector<ZoneRow> rows = sp27;
        struct Change {
            size_t row;
            const char* state;
            int code;
        };
        // Rows count from 0 in the order of the NAD27 table, so a record inserted or removed there
        // shifts every number here. Rows 66 to 68 share the text "MONTANA ---", and a lookup by
        // that text answers with the first, 2500.
        static constexpr Change kChanges[] = {
            {3, "AMERICAN SAMOA", 5300},  {66, "MONTANA", 2500},         {67, "MONTANA", 2502},
            {68, "MONTANA", 2503},        {69, "NEBRASKA", 2600},        {70, "NEBRASKA", 2602},
            {95, "SOUTH CAROLINA", 3900}, {96, "SOUTH CAROLINA", 3902},
            {131, "PUERTO RICO AND VIRGIN ISLANDS", 5200},               {133, "GUAM ISLAND", 5400},
        };
        for (const Change& c : kChanges) {
            // With a shorter table the change is skipped instead of written past the end.
            if (c.row < rows.size()) rows[c.row] = {c.state, "---", c.code};
        }
        return rows;
    }();
    // Any value other than 27 selects the NAD83 rows.
    return nad == 27 ? sp27 : sp83;
}

std::vector<std::string> zone_texts(int nad) {
    std::vector<std::string> out;
    for (const ZoneRow& r : sp_zones(nad)) out.push_back(r.state + " " + r.zone_name);
    return out;
}

// Needs the exact list text, blanks and case included. The first matching row wins, and -1 means
// no row matched.
int zone_code(int nad, const std::string& text) {
    for (const ZoneRow& r : sp_zones(nad))
        if (r.state + " " + r.zone_name == text) return r.code;
    return -1;
}

}  // namespace

const char* gui_proj_name(int code) {
    const GctpProjection* proj = gctp_projection(code);
    return proj ? proj->name : nullptr;
}

// Every projection the engine converts; code 99 is a name only.
std::vector<std::string> getProjList() {
    std::vector<std::string> out;
    for (const GctpProjection& proj : gctp_projections())
        if (gctp_known_code(proj.code)) out.emplace_back(proj.name);
    return out;
}

// The three datums most charts are on, a separator, then every other datum
// once, in table order.
std::vector<std::string> getDatumList() {
    const int favourites[] = {DATUM_WGS84, DATUM_NAD83, DATUM_NAD27};
    std::vector<std::string> out;
    for (int f : favourites) out.emplace_back(datum_name(f));
    out.emplace_back("");
    for (int i = 0; i < DATUM_COUNT; ++i) {
        bool shown = false;
        for (int f : favourites)
            if (same_datum(*datum_record(i), *datum_record(f))) shown = true;
        for (int j = 0; j < i && !shown; ++j)
            if (same_datum(*datum_record(i), *datum_record(j))) shown = true;
        if (!shown) out.emplace_back(datum_name(i));
    }
    return out;
}

std::vector<std::string> getUnitsList() {
    std::vector<std::string> out;
    // The unit record is used without a null test, so each code in kUnitOrder must be one the
    // engine knows.
    for (long code : kUnitOrder) out.emplace_back(gctp_unit(code)->window);
    return out;
}

std::vector<std::string> getFormatsList() {
    std::vector<std::string> out;
    for (const SinkFormat& f : sink_formats()) out.emplace_back(f.label);
    return out;
}

const SinkFormat& chosen_format() { return getFormatFromCombo(gui_widgets().format_combo); }

std::vector<std::string> getSP83List() { return zone_texts(83); }
std::vector<std::string> getSP27List() { return zone_texts(27); }

std::vector<std::string> get_utm_glist() {
    std::vector<std::string> out;
    char buf[64];
    for (int n = 1; n <= 60; ++n) {
        // Zone n spans six degrees: n = 1 gives -180 to -174, and n = 60 gives 174 to 180.
        std::snprintf(buf, sizeof buf, "%02d (N, lon %d - %d)", n, 6 * n - 186, 6 * n - 180);
        out.emplace_back(buf);
    }
    for (int n = 1; n <= 60; ++n) {
        // The leading minus is more than a label: utm_zone_from reads the number at the start of
        // the row, so "-07 (S, ..." becomes zone -7.
        std::snprintf(buf, sizeof buf, "-%02d (S, lon %d - %d)", n, 6 * n - 186, 6 * n - 180);
        out.emplace_back(buf);
    }
    return out;
}

std::vector<std::string> get_specials_glist() {
    std::vector<std::string> out;
    // The row number equals the engine's index of the special projection, the value
    // get_specials_code_from_name returns.
    for (int i = 0; i < GCTP_NUM_SPECIALS; ++i) out.emplace_back(gctp_special(i)->name);
    return out;
}

int getCodeForDatum(const std::string& name) {
    for (int i = 0; i < DATUM_COUNT; ++i)
        if (name == datum_name(i)) return i;
    return -1;
}

const char* getDatumName(int code) {
    const DatumRecord* r = datum_record(code);
    return r ? r->name : nullptr;
}

const char* get_nad83_name() { return getDatumName(DATUM_NAD83); }
const char* get_nad27_name() { return getDatumName(DATUM_NAD27); }

// The list's entry can be typed into, so a text outside the table is an ordinary case and gives
// -1.
int getCodeForUnits(const std::string& name) {
    for (long code : kUnitOrder)
        if (name == gctp_unit(code)->window) return static_cast<int>(code);
    return -1;
}

const char* getUnitsForCode(int code) {
    const GctpUnit* unit = gctp_unit(code);
    return unit ? unit->window : nullptr;
}

const SinkFormat& getFormatForName(const std::string& name) {
    for (const SinkFormat& f : sink_formats())
        if (name == f.label) return f;
    return sink_formats().front();
}

const SinkFormat& getFormatFromCombo(GtkWidget* combo) {
    if (!combo) return sink_formats().front();
    return getFormatForName(combo_text(combo));
}

int getCodeForSP83(const std::string& text) { return zone_code(83, text); }
int getCodeForSP27(const std::string& text) { return zone_code(27, text); }

int get_specials_code_from_name(const std::string& name) {
    for (int i = 0; i < GCTP_NUM_SPECIALS; ++i)
        if (name == gctp_special(i)->name) return i;
    return -1;
}

// --- the main window's lists ---------------------------------------------------------

std::string combo_text(GtkWidget* combo) {
    if (!combo) return "";
    gchar* text = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(combo));
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

bool combo_set_text(GtkWidget* combo, const char* text) {
    if (!combo || !text || !*text) return false;
    GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
    GtkTreeIter it;
    int row = 0;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &it); ok;
         ok = gtk_tree_model_iter_next(model, &it), ++row) {
        gchar* s = nullptr;
        gtk_tree_model_get(model, &it, 0, &s, -1);
        const bool match = s && std::strcmp(s, text) == 0;
        g_free(s);
        if (!match) continue;
        if (gtk_combo_box_get_active(GTK_COMBO_BOX(combo)) != row)
            gtk_combo_box_set_active(GTK_COMBO_BOX(combo), row);
        return true;
    }
    return false;
}

GtkWidget* combo_new_with_list(const std::vector<std::string>& list) {
    GtkWidget* combo = gtk_combo_box_text_new();
    for (const std::string& s : list) gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), s.c_str());
    if (std::find(list.begin(), list.end(), "") != list.end())
        gtk_combo_box_set_row_separator_func(GTK_COMBO_BOX(combo), is_separator, nullptr, nullptr);
    if (!list.empty()) gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 0);
    // Measured by the row it shows, not by every row of its list: the
    // datum and zone lists hold over a hundred, and a list that measured
    // them all each time the window's state changed would make it slow.
    if (GtkWidget* view = gtk_bin_get_child(GTK_BIN(combo)); view && GTK_IS_CELL_VIEW(view))
        gtk_cell_view_set_fit_model(GTK_CELL_VIEW(view), FALSE);
    return combo;
}

void combo_datum_set(const char* name) { combo_set_text(gui_widgets().datum_combo, name); }
void combo_units_set(const char* name) { combo_set_text(gui_widgets().units_combo, name); }

void combo_datum_enable(int flag) {
    gtk_widget_set_sensitive(gui_widgets().datum_combo, flag ? TRUE : FALSE);
}

std::string get_current_units_name() { return combo_text(gui_widgets().units_combo); }

// A text in no row counts as linear.
int current_units_type_is_linear() {
    const GctpUnit* unit = gctp_unit(getCodeForUnits(get_current_units_name()));
    return !unit || unit->linear ? 1 : 0;
}

// Returns 1 when the units were already linear and stay as chosen, feet for example, and 0 when
// they had to be switched to metres.
int force_linear_units() {
    if (current_units_type_is_linear()) return 1;
    combo_units_set(getUnitsForCode(METER));
    return 0;
}

// Mirrors force_linear_units: degrees, seconds and radians are kept. An unlisted text counts as
// linear, so it is replaced by degrees here.
int force_angle_units() {
    if (!current_units_type_is_linear()) return 1;
    combo_units_set(getUnitsForCode(DEGREE));
    return 0;
}

namespace {

// Turns the zone text of the box into a code and stores it, with the matching datum, in the
// ProjInfo behind the box's data pointer. A text in no row stores -1, which proj_parameters_set
// tests afterwards to report the problem.
void sp_zone_handler(QmbBox* zonebox, int nad) {
    std::string text;
    qmb_combobox_get_entry_n(zonebox, 0, &text);
    std::printf("you entered zone %s\n", text.c_str());
    const int code = nad == 83 ? getCodeForSP83(text) : getCodeForSP27(text);
    std::printf("which is zone %d\n", code);
    std::fflush(stdout);
    std::fprintf(stderr, "setting zone in param2");
    // The data pointer is untyped, so a box passed here must have been given a ProjInfo, as
    // build_box does for both State Plane lists.
    auto* proj = static_cast<ProjInfo*>(zonebox->data);
    if (proj) {
        proj->zone = code;
        proj->datum = nad == 83 ? DATUM_NAD83 : DATUM_NAD27;
    }
    // The Datum list is locked while State Plane is selected, so it is brought into line with the
    // zone's datum from here.
    combo_datum_set(nad == 83 ? get_nad83_name() : get_nad27_name());
}

}  // namespace

// The widget argument is ignored; proj_parameters_set passes null for it.
void SP83_zone_handler(GtkWidget*, QmbBox* zonebox) { sp_zone_handler(zonebox, 83); }
void SP27_zone_handler(GtkWidget*, QmbBox* zonebox) { sp_zone_handler(zonebox, 27); }
