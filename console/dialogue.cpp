// The output projection dialogue of the console front end.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "console/answer_reader.h"
#include "console/console.h"
#include "datum/datum.h"
#include "gctp/gctp.h"
#include "gctp/projections.h"

namespace {

// What follows a projection's own questions.
enum class Tail { nothing, units, false_en_units };

// Projections without menu text are left out, so the menu can be shorter than the table. Seven
// entries make (7 + 1) / 2 = 4 rows: entry 0 stands beside entry 4, and the last row has only its
// left column.
void print_menu() {
    std::vector<std::string> entries;
    char entry[64];
    for (const GctpProjection& proj : gctp_projections()) {
        if (!proj.menu) continue;
        std::snprintf(entry, sizeof entry, "%2ld    %s ", proj.code, proj.menu);
        entries.emplace_back(entry);
    }
    // Two columns: the first half beside the second.
    const size_t rows = (entries.size() + 1) / 2;
    for (size_t row = 0; row < rows; ++row) {
        std::printf("%-35s", entries[row].c_str());
        if (row + rows < entries.size()) std::printf("%-35s", entries[row + rows].c_str());
        std::printf("\n");
    }
}

long ask_projection_number() {
    static const char kQuestion[] = "Please enter the projection number ";
    if (console_answers_from_terminal()) {
        print_menu();
        std::printf("\n");
    }
    return console::ask_long(kQuestion);
}

// Asks one parameter row, with its label as the question unless the console
// words it otherwise; a value outside the parameter's range is refused.
void ask_row(ProjInfo& p, const ParamDescriptor& row, int mode, const char* worded = nullptr) {
    const std::string question = worded ? worded : std::string(row.label) + "? ";
    for (;;) {
        // An angle arrives packed by input_angle, so the range check below sees the packed value,
        // not plain degrees.
        const double value = row.is_angle ? input_angle(question.c_str(), mode)
                                          : console::ask_double(question.c_str());
        const std::string problem = param_range_problem(row, value);
        if (problem.empty()) {
            p.params[row.param_index] = value;
            return;
        }
        // Throws for answers from a file and returns on a terminal, so only a terminal goes round
        // the loop; a value is stored only once it is in range.
        console::answer_out_of_range(question.c_str(), problem);
    }
}

// False easting and northing as the questions other than falseEastNorth word them.
void ask_offsets(ProjInfo& p) {
    ask_row(p, {GCTP_FALSE_EASTING, "False Easting", 0}, 0, "False Easting? ");
    ask_row(p, {GCTP_FALSE_NORTHING, "False Northing", 0}, 0, "False Northing? ");
}

// Asks rows first..last of a parameter list, in order.
void ask_rows(ProjInfo& p, std::span<const ParamDescriptor> rows, size_t first, size_t last,
              int mode) {
    for (size_t i = first; i <= last && i < rows.size(); ++i) ask_row(p, rows[i], mode);
}

// A projection's parameter rows in their order, false easting and northing
// left to the question after them; what follows them.
Tail ask_parameters(ProjInfo& p, const GctpProjection& proj, int mode) {
    // Meeting either offset row only sets the tail, so ask_output_proj calls falseEastNorth once,
    // after the other parameters, wherever those rows stand in the list.
    Tail tail = Tail::units;
    for (const ParamDescriptor& row : proj.forms[0].params) {
        if (row.param_index == GCTP_FALSE_EASTING || row.param_index == GCTP_FALSE_NORTHING)
            tail = Tail::false_en_units;
        else
            ask_row(p, row, mode);
    }
    return tail;
}

// The way of giving the parameters is recorded in the projection's form parameter.
void choose_form(ProjInfo& p, const GctpProjection& proj, int form) {
    p.params[proj.form_param] = form == 0 ? 0.0 : 1.0;
}

// The forms differ in their first questions: one parallel is row 0 of the first form, two are rows
// 0 and 1 of the second. Both then continue with rows 1 and 2 of the first form, so these must fit
// either form. The caller asks the offsets afterwards.
void ask_equidistant_conic(ProjInfo& p, const GctpProjection& proj, int mode) {
    static const char kQuestion[] = "Type 1 (1 std parallel) or type 2 (2 std parallels)? ";
    const auto one = proj.forms[0].params;
    const auto two = proj.forms[1].params;
    for (;;) {
        // ask_word returns at least one character, so type[0] is a real one. A wrong word is not
        // refused even from a file: the next word is tried until one fits or the answers end,
        // which throws.
        const std::string type = console::ask_word(kQuestion);
        if (type[0] == '1') {
            ask_row(p, one[0], mode);
            choose_form(p, proj, 0);
            break;
        }
        if (type[0] == '2') {
            ask_rows(p, two, 0, 1, mode);
            choose_form(p, proj, 1);
            break;
        }
        std::fprintf(stderr, "Expected type of '1' or '2'.\n");
    }
    ask_rows(p, one, 1, 2, mode);
}

// Scale factor and latitude of origin, false easting and northing, then the
// centre line by two points or by a point and its azimuth.
void ask_oblique_mercator(ProjInfo& p, const GctpProjection& proj, int mode) {
    static const char kQuestion[] = "Type 1 (2 pts on line) or type 2 (point and azimuth)? ";
    const auto two_points = proj.forms[0].params;
    const auto azimuth = proj.forms[1].params;
    ask_rows(p, two_points, 0, 1, mode);
    // Asked here, before the centre line, so the caller sets its tail to units and does not ask
    // for the offsets again.
    falseEastNorth(p.params);
    for (;;) {
        const char t = console::ask_word(kQuestion)[0];
        if (t == '1' || t == 'A' || t == 'a') {
            ask_row(p, two_points[2], mode);
            ask_row(p, two_points[3], mode, "Latitude of first on center line? ");
            ask_row(p, two_points[4], mode);
            ask_row(p, two_points[5], mode, "Latitude of second on center line? ");
            choose_form(p, proj, 0);
            return;
        }
        if (t == '2' || t == 'B' || t == 'b') {
            // Rows are picked by position, and the fourth is asked before the second; reordering
            // the descriptor list would change which parameter each question fills.
            ask_row(p, azimuth[3], mode);
            ask_row(p, azimuth[1], mode);
            choose_form(p, proj, 1);
            return;
        }
        std::fprintf(stderr, "Error on input. Expected a '1' or a '2'\n");
    }
}

void ask_space_oblique_mercator(ProjInfo& p, const GctpProjection& proj, int mode) {
    const auto orbit = proj.forms[0].params;
    const auto landsat = proj.forms[1].params;
    const char t = console::ask_word("Space Oblique Mercator: type A or B? ")[0];
    // Any first character but A or a counts as type B, with no second question.
    if (t == 'A' || t == 'a') {
        p.proj_name = proj.header[0];
        ask_rows(p, orbit, 0, 1, mode);
        ask_offsets(p);
        ask_row(p, orbit[2], mode);
        p.params[9] = GCTP_LANDSAT_RATIO;
        ask_row(p, orbit[3], mode, "End of path flag for Landsat: 0 = start, 1 = end ? ");
        choose_form(p, proj, 0);
    } else {
        static const char kPath[] = "Landsat path number? ";
        // console_proj_name gave the first header, so type B has to replace it with its own.
        p.proj_name = proj.header[1];
        ask_row(p, landsat[0], mode);
        // Whether a path is valid depends on the value just given for the row before, so the range
        // check in ask_row is not enough. On a terminal only the path is asked again; the earlier
        // value stays.
        for (;;) {
            ask_row(p, landsat[1], mode, kPath);
            const std::string problem = landsat_path_problem(p.params[landsat[0].param_index],
                                                             p.params[landsat[1].param_index]);
            if (problem.empty()) break;
            console::answer_out_of_range(kPath, problem);
        }
        ask_offsets(p);
        choose_form(p, proj, 1);
    }
}

// Central longitude, then the zones and the justify method in the console's own words.
void ask_integerized_sinusoidal(ProjInfo& p, const GctpProjection& proj, int mode) {
    const auto rows = proj.forms[0].params;
    ask_row(p, rows[0], mode);
    ask_row(p, rows[1], mode, "Number of longitudinal zones? ");
    if (console_answers_from_terminal()) {
        std::printf("Justify method:\n"
                    "\t0 = extra column is on the right of y-axis.\n"
                    "\t1 = extra column is on the left of y-axis.\n"
                    "\t2 = calculate an even number of columns.\n");
    }
    ask_row(p, rows[2], mode, "Method to use? ");
}

// State Plane: the datum picks the zone table. False when no zone can be had.
bool ask_state_plane(ProjInfo& p) {
    // The number is read directly instead of through ask_long, because an unreadable answer here
    // means the default rather than a refusal or a second question.
    static const char kQuestion[] = "Which datum? 0 for NAD27, 1 for NAD83? [1] ";
    FILE* in = console_answer_stream();
    const bool tty = console_answers_from_terminal();
    if (tty) console::prompt(kQuestion);
    long which = 1;
    switch (console::read_long(in, &which)) {
        case console::ReadStatus::ok:
            break;
        case console::ReadStatus::end:
            console::answers_ended(kQuestion);
        case console::ReadStatus::bad: {
            // Counts as the default; the unreadable text goes with it.
            which = 1;
            if (tty) {
                // A terminal line is dropped whole, but a file may hold further answers on the
                // same line, so there only one word goes: from "abc 5" the 5 stays for the next
                // question.
                console::discard_line(in);
            } else {
                std::string word;
                console::read_word(in, &word);
            }
            break;
        }
    }
    // A readable number other than 0 or 1, such as 5, also becomes NAD83, with a message but no
    // second question.
    if (which != 0 && which != 1) {
        std::fprintf(stderr, "invalid datum entry, using NAD83!\n");
        which = 1;
    }
    p.datum = which == 0 ? DATUM_NAD27 : DATUM_NAD83;
    p.zone = get_SP_zone(zone_list_for(which == 0 ? 27 : 83));
    // A negative zone means that none was had; false makes ask_output_proj return nullptr, which
    // is reported as no_zone.
    return p.zone >= 0;
}

// Zones 1 to 60 north, -1 to -60 south; 0 takes the zone of the first
// point converted, the chart's.
long ask_utm_zone() {
    static const char kQuestion[] = "\n Please enter the zone number \n";
    for (;;) {
        const long zone = console::ask_long(kQuestion);
        // ask_long saturates, so a number too big for a long still lands outside this range and
        // cannot wrap into a valid zone.
        if (zone >= -60 && zone <= 60) return zone;
        console::answer_out_of_range(kQuestion,
                                     "UTM zones are 1 to 60 north, -1 to -60 south, 0 the chart's own");
    }
}

void ask_special(ProjInfo& p) {
    if (console_answers_from_terminal()) std::printf("Select from list:\n");
    // get_item is given the functions that list and check the specials; a negative result is not
    // looked up but refused below.
    const long index = get_item("New proj number, -999 for list: ", list_specials, check_special,
                                console_answer_stream());
    const GctpSpecial* special = index < 0 ? nullptr : gctp_special(index);
    if (!special) {
        std::fprintf(stderr, "invalid entry for new projection. aborting\n");
        console::refuse_answers();
    }
    // The engine takes the special's index from parameter 0; the conversion
    // runs on the special's own datum.
    p.zone = index;
    p.params[0] = static_cast<double>(index);
    p.datum = special->datum;
    p.proj_name = special->name;
}

// The datum question of every projection that does not fix its datum.
long ask_datum_change() {
    // Takes three kinds of answer: a word starting with a digit is itself a datum number ("7x"
    // counts as 7), y or Y leads to get_datum, and anything else, "n" and "-3" alike, means WGS84.
    static const char kQuestion[] = "Default spheriod is WGS84.  Do you wish a change [y/n]\n";
    const bool tty = console_answers_from_terminal();
    for (;;) {
        const std::string answer = console::ask_word(kQuestion);
        if (std::isdigit(static_cast<unsigned char>(answer[0]))) {
            const long code = console::leading_number(answer);
            if (check_datum(code) == 0) {
                std::fprintf(stderr, "You selected datum #%ld = %s\n", code, datum_name(code));
                return code;
            }
            // A file cannot be asked again, so the dialogue ends after naming the valid range; on
            // a terminal the question is repeated.
            if (!tty) {
                std::fprintf(stderr, "No datum #%ld: datum numbers are 0 to %d\n", code,
                             DATUM_COUNT - 1);
                console::refuse_answers();
            }
            std::printf("Invalid datum! I find no datum #%ld\n", code);
            continue;
        }
        if (answer[0] == 'y' || answer[0] == 'Y') {
            const long code = get_datum();
            if (code < 0) {
                // Only answers from a file get here; a terminal asks until it has one.
                std::fprintf(stderr, "No usable datum number in the answers.\n");
                console::refuse_answers();
            }
            std::fprintf(stderr, "you selected datum # %ld = %s\n", code, datum_name(code));
            return code;
        }
        return DATUM_WGS84;
    }
}

// Null opts, or opts without a stream, means standard input; null opts also selects angle mode 0.
// The result has a local owner, so an early return or a thrown refusal frees the half-filled
// ProjInfo.
std::unique_ptr<ProjInfo> ask_output_proj(JobOptions* opts) {
    FILE* answers = opts && opts->in ? opts->in : stdin;
    const int mode = opts ? opts->angle_mode : 0;
    // Must come before the first question: the terminal test on the next line and the ask
    // functions use the stream recorded here.
    console_set_answer_stream(answers);
    const bool tty = console_answers_from_terminal();

    auto p = std::make_unique<ProjInfo>();
    // These starting values stay unless a case replaces them: the zone for UTM, State Plane and
    // the specials, the units for everything but UTM and the specials.
    p->zone = 62;
    p->units = METER;

    const long code = ask_projection_number();
    if (code > 2 && tty) {
        std::printf("Enter all angles in %s format unless otherwise requested.\n",
                    angle_format_name(mode));
    }
    const GctpProjection* proj = gctp_projection(code);
    if (!proj || !proj->asked) {
        std::fprintf(stderr, "That projection system isn't supported (yet)\n");
        console::refuse_answers();
    }

    // The default suits cases that ask only their own parameters; a case that has already asked
    // the offsets must set units, or they would be asked twice.
    Tail tail = Tail::false_en_units;
    bool datum_fixed = false;
    ProjInfo& q = *p;
    q.proj_name = console_proj_name(code);
    switch (code) {
        case GEO:
            // Geographic output is in degrees, so neither offsets nor units are asked; the datum
            // question still follows.
            q.units = DEGREE;
            tail = Tail::nothing;
            break;
        case UTM:
            q.zone = ask_utm_zone();
            q.params[0] = q.params[1] = 0.0;
            tail = Tail::nothing;
            break;
        case SPCS:
            if (!ask_state_plane(q)) return nullptr;
            datum_fixed = true;
            tail = Tail::units;
            break;
        case EQUIDC:
            ask_equidistant_conic(q, *proj, mode);
            break;
        case TM: {
            // The meridian and origin before the scale factor.
            const auto rows = proj->forms[0].params;
            ask_rows(q, rows, 1, 2, mode);
            ask_row(q, rows[0], mode);
            break;
        }
        case HOM:
            ask_oblique_mercator(q, *proj, mode);
            tail = Tail::units;
            break;
        case SOM:
            ask_space_oblique_mercator(q, *proj, mode);
            tail = Tail::units;
            break;
        case ISINUS:
            ask_integerized_sinusoidal(q, *proj, mode);
            break;
        case SPECIALS:
            ask_special(q);
            datum_fixed = true;
            tail = Tail::nothing;
            break;
        default:
            tail = ask_parameters(q, *proj, mode);
            break;
    }

    // An answer file must give these in this order: offsets, units, datum. State Plane and the
    // specials have set their datum already, and the last question would overwrite it.
    if (tail == Tail::false_en_units) falseEastNorth(q.params);
    if (tail != Tail::nothing) q.units = set_units();
    if (!datum_fixed) q.datum = ask_datum_change();

    q.projcode = code;
    // The names are looked up last because the datum and units can change until here.
    q.datum_name = datum_name(q.datum);
    q.units_name = console_unit_name(q.units);
    return p;
}

}  // namespace

// Gives "" for an unknown code, a projection the dialogue does not ask about, or one without a
// first header, so callers need no null test.
const char* console_proj_name(long code) {
    const GctpProjection* proj = gctp_projection(code);
    return proj && proj->asked && proj->header[0] ? proj->header[0] : "";
}

std::unique_ptr<ProjInfo> get_output_proj_parm(JobOptions* opts, DialogueStatus* status) {
    DialogueStatus result = DialogueStatus::done;
    std::unique_ptr<ProjInfo> p;
    // AnswersRefused can come from any depth of the questions. It is thrown before p is assigned,
    // so p is still null and the caller gets nullptr with status refused; other exceptions pass
    // through.
    try {
        p = ask_output_proj(opts);
        if (!p) result = DialogueStatus::no_zone;
    } catch (const console::AnswersRefused&) {
        result = DialogueStatus::refused;
    }
    if (status) *status = result;
    return p;
}
