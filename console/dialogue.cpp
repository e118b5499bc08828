// The output projection dialogue of the console front end.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "bsb/bsb.h"
#include "console/answer_reader.h"
#include "console/console.h"
#include "console/proj_params.h"
#include "datum/datum.h"
#include "gctp/gctp.h"

namespace {

const char* const kMenu[] = {
    " 0    GEOGRAPHIC ",         " 1    UTM ",
    " 2    STATE PLANE ",        " 3    ALBERS CONICAL EQ AR ",
    " 4    LAMBERT CONFORMAL ",  " 5    MERCATOR ",
    " 6    POLAR STEREOGRAPHIC ", " 7    POLYCONIC ",
    " 8    EQUIDISTANT CONIC ",  " 9    TRANSVERSE MERCATOR ",
    "10    STEREOGRAPHIC ",      "11    LAMBERT AZIMUTHAL ",
    "12    AZIMUTHAL EQUDISTANT ", "13    GNOMONIC ",
    "14    ORHTOGRAPHIC ",       "15    GVNSP ",
    "16    SINUSIODAL ",         "17    EQUIRECTANGULAR ",
    "18    MILLER ",             "19    VAN DER GRINTEN ",
    "20    OBLIQUE MERCATOR ",   "21    ROBINSON ",
    "22    SOM ",                "23    ALASKA CONFORMAL ",
    "24    GOODE ",              "25    MOLLWEIDE ",
    "26    INTERRUPTED MOLLWEIDE ", "27    HAMMER ",
    "28    WAGNER IV ",          "29    WAGNER VII ",
    "30    OBLATED EQ AR ",      "31    INTEGERIZED SINUSOIDAL ",
    "32    NEW STATE IMPLEMENTED ",
};
constexpr int kMenuCount = 33;
constexpr int kMenuRows = (kMenuCount + 1) / 2;

// The name each projection gets in proj_name (and so in an output chart's
// header); Space Oblique Mercator and the specials name their choice.
constexpr const char* kProjNames[] = {
    "GEOGRAPHIC", "UTM", "STATE PLANE", "ALBERS", "LAMBERT CONFORMAL CONIC", "MERCATOR",
    "POLAR STEREOGRAPHIC", "POLYCONIC", "EQUIDISTANT CONIC", "TRANSVERSE MERCATOR",
    "STEREOGRAPHIC", "LAMBERT AZIMUTHAL EQUAL AREA", "AZIMUTHAL", "GNOMONIC", "ORTHOGRAPHIC",
    "GENERAL VERTICAL NEAR-SIDE PERSPECTIVE", "SINUSOIDAL", "EQUIRECTANGULAR", "MILLER",
    "VAN DER GRINTEN", "HOTINE OBLIQUE MERCATOR", "ROBINSON", "", "ALASKA CONFORMAL",
    "INTERRUPTED GOODE", "MOLLWEIDE", "INTERRUPTEDMOLLWEIDE", "HAMMER", "WAGNER IV",
    "WAGNER VII", "", "INTEGER SINUSOIDAL", "",
};
static_assert(std::size(kProjNames) == kMenuCount);

// Degrees per metre of the nominal pixel size (1 / 111000).
constexpr double kDegreesPerMetre = 9.00900900900901e-06;

// What follows a projection's own questions.
enum class Tail { nothing, units, false_en_units };

void print_menu() {
    // Two columns: entry k beside entry k + 17.
    for (int row = 0; row < kMenuRows; ++row) {
        std::printf("%-35s", kMenu[row]);
        if (row + kMenuRows < kMenuCount) std::printf("%-35s", kMenu[row + kMenuRows]);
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

double geographic_resolution(const BSBhdr* chart) {
    if (!chart) return 0.0;
    double dx = 0.0;
    if (const std::string* knp = get_key_record(chart->lines, "KNP")) {
        std::string value;
        if (get_key_value(*knp, "DX", 1, &value)) dx = std::atof(value.c_str());
    }
    if (dx == 0.0) dx = chart->xsize;
    return dx * kDegreesPerMetre;
}

// Asks one parameter row with its label as the question.
void ask_row(ProjInfo& p, const ParamDescriptor& row, int mode) {
    const std::string question = std::string(row.label) + "? ";
    p.params[row.param_index] = row.is_angle ? input_angle(question.c_str(), mode)
                                             : console::ask_double(question.c_str());
}

// Asks rows first..last of a projection's description, in order.
template <size_t N>
void ask_rows(ProjInfo& p, const ParamDescriptor (&rows)[N], size_t first, size_t last, int mode) {
    for (size_t i = first; i <= last && i < N; ++i) ask_row(p, rows[i], mode);
}

// Central longitude and latitude of the azimuthal projections.
void ask_centre(ProjInfo& p, int mode) { ask_rows(p, p_stereo, 0, 1, mode); }

void ask_equidistant_conic(ProjInfo& p, int mode) {
    static const char kQuestion[] = "Type 1 (1 std parallel) or type 2 (2 std parallels)? ";
    for (;;) {
        const std::string type = console::ask_word(kQuestion);
        if (type[0] == '1') {
            ask_row(p, p_equidc1[0], mode);
            p.params[8] = 0.0;
            return;
        }
        if (type[0] == '2') {
            ask_rows(p, p_equidc2, 0, 1, mode);
            p.params[8] = 1.0;
            return;
        }
        std::fprintf(stderr, "Expected type of '1' or '2'.\n");
    }
}

void ask_oblique_mercator_type(ProjInfo& p, int mode) {
    static const char kQuestion[] = "Type 1 (2 pts on line) or type 2 (point and azimuth)? ";
    for (;;) {
        const char t = console::ask_word(kQuestion)[0];
        if (t == '1' || t == 'A' || t == 'a') {
            ask_row(p, p_hom1[2], mode);
            p.params[9] = input_angle("Latitude of first on center line? ", mode);
            ask_row(p, p_hom1[4], mode);
            p.params[11] = input_angle("Latitude of second on center line? ", mode);
            p.params[12] = 0.0;
            return;
        }
        if (t == '2' || t == 'B' || t == 'b') {
            ask_row(p, p_hom2[3], mode);
            ask_row(p, p_hom2[1], mode);
            p.params[12] = 1.0;
            return;
        }
        std::fprintf(stderr, "Error on input. Expected a '1' or a '2'\n");
    }
}

void ask_space_oblique_mercator(ProjInfo& p, int mode) {
    const char t = console::ask_word("Space Oblique Mercator: type A or B? ")[0];
    if (t == 'A' || t == 'a') {
        p.proj_name = "SPACE OBLIQUE MERCATOR A";
        ask_rows(p, p_som1, 0, 1, mode);
        p.params[6] = console::ask_double("False Easting? ");
        p.params[7] = console::ask_double("False Northing? ");
        ask_row(p, p_som1[2], mode);
        p.params[9] = 0.5201613;
        p.params[10] = console::ask_double("End of path flag for Landsat: 0 = start, 1 = end ? ");
        p.params[12] = 0.0;
    } else {
        p.proj_name = "SPACE OBLIQUE MERCATOR B";
        ask_row(p, p_som2[0], mode);
        p.params[3] = console::ask_double("Landsat path number? ");
        p.params[6] = console::ask_double("False Easting? ");
        p.params[7] = console::ask_double("False Northing? ");
        p.params[12] = 1.0;
    }
}

// State Plane: the datum picks the zone table. False when no zone can be had.
bool ask_state_plane(ProjInfo& p) {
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
                console::discard_line(in);
            } else {
                std::string word;
                console::read_word(in, &word);
            }
            break;
        }
    }
    if (which != 0 && which != 1) {
        std::fprintf(stderr, "invalid datum entry, using NAD83!\n");
        which = 1;
    }
    p.datum = which == 0 ? DATUM_NAD27 : DATUM_NAD83;
    p.zone = get_SP_zone(zone_list_for(which == 0 ? 27 : 83));
    return p.zone >= 0;
}

void ask_special(ProjInfo& p) {
    if (console_answers_from_terminal()) std::printf("Select from list:\n");
    const long index = get_item("New proj number, -999 for list: ", list_specials, check_special,
                                console_answer_stream());
    const GctpSpecial* special = index < 0 ? nullptr : gctp_special(index);
    if (!special) {
        std::fprintf(stderr, "invalid entry for new projection. aborting\n");
        std::exit(1);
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
            if (!tty) {
                std::fprintf(stderr, "No datum #%ld: datum numbers are 0 to %d\n", code,
                             DATUM_COUNT - 1);
                std::exit(1);
            }
            std::printf("Invalid datum! I find no datum #%ld\n", code);
            continue;
        }
        if (answer[0] == 'y' || answer[0] == 'Y') {
            const long code = get_datum();
            if (code < 0) {
                // Only answers from a file get here; a terminal asks until it has one.
                std::fprintf(stderr, "No usable datum number in the answers.\n");
                std::exit(1);
            }
            std::fprintf(stderr, "you selected datum # %ld = %s\n", code, datum_name(code));
            return code;
        }
        return DATUM_WGS84;
    }
}

}  // namespace

const char* console_proj_name(long code) {
    return code >= 0 && code < kMenuCount ? kProjNames[code] : "";
}

std::unique_ptr<ProjInfo> get_output_proj_parm(BSBhdr* first_chart, JobOptions* opts) {
    FILE* answers = opts && opts->in ? opts->in : stdin;
    const int mode = opts ? opts->angle_mode : 0;
    console_set_answer_stream(answers);
    BSB_set_answer_stream(answers);
    const bool tty = console_answers_from_terminal();

    auto p = std::make_unique<ProjInfo>();
    p->zone = 62;
    p->units = METER;
    p->resolution = 0.0;

    const long code = ask_projection_number();
    if (code > 2 && tty) {
        std::printf("Enter all angles in %s format unless otherwise requested.\n",
                    angle_format_name(mode));
    }
    if (code < GEO || code > SPECIALS || code == OBEQA) {
        std::fprintf(stderr, "That projection system isn't supported (yet)\n");
        std::exit(1);
    }

    Tail tail = Tail::false_en_units;
    bool datum_fixed = false;
    ProjInfo& q = *p;
    q.proj_name = console_proj_name(code);
    switch (code) {
        case GEO:
            q.resolution = geographic_resolution(first_chart);
            q.units = DEGREE;
            tail = Tail::nothing;
            break;
        case UTM:
            q.zone = console::ask_long("\n Please enter the zone number \n");
            q.params[0] = q.params[1] = 0.0;
            tail = Tail::nothing;
            break;
        case SPCS:
            if (!ask_state_plane(q)) return nullptr;
            datum_fixed = true;
            tail = Tail::units;
            break;
        case ALBERS:
        case LAMCC:
            ask_rows(q, p_albers, 0, 3, mode);
            break;
        case MERCAT:
            ask_rows(q, p_mercat, 0, 1, mode);
            break;
        case PS:
            ask_rows(q, p_ps, 0, 1, mode);
            break;
        case POLYC:
            ask_rows(q, p_polyc, 0, 1, mode);
            break;
        case EQUIDC:
            ask_equidistant_conic(q, mode);
            ask_rows(q, p_equidc1, 1, 2, mode);
            break;
        case TM:
            ask_rows(q, p_tm, 1, 2, mode);
            ask_row(q, p_tm[0], mode);
            break;
        case STEREO:
            ask_centre(q, mode);
            break;
        case LAMAZ:
            ask_centre(q, mode);
            break;
        case AZMEQD:
            ask_centre(q, mode);
            break;
        case GNOMON:
            ask_centre(q, mode);
            break;
        case ORTHO:
            ask_centre(q, mode);
            break;
        case GVNSP:
            ask_row(q, p_gvnsp[0], mode);
            ask_centre(q, mode);
            break;
        case SNSOID:
            ask_row(q, p_snsoid[0], mode);
            break;
        case EQRECT:
            ask_rows(q, p_mercat, 0, 1, mode);
            break;
        case MILLER:
            ask_row(q, p_snsoid[0], mode);
            break;
        case VGRINT:
            ask_rows(q, p_vgrint, 0, 1, mode);
            break;
        case HOM:
            ask_rows(q, p_hom1, 0, 1, mode);
            falseEastNorth(q.params);
            ask_oblique_mercator_type(q, mode);
            tail = Tail::units;
            break;
        case ROBIN:
            ask_row(q, p_snsoid[0], mode);
            break;
        case SOM:
            ask_space_oblique_mercator(q, mode);
            tail = Tail::units;
            break;
        case ALASKA:
            break;
        case GOOD:
            tail = Tail::units;
            break;
        case MOLL:
            ask_row(q, p_snsoid[0], mode);
            break;
        case IMOLL:
            tail = Tail::units;
            break;
        case HAMMER:
            ask_row(q, p_snsoid[0], mode);
            break;
        case WAGIV:
            ask_row(q, p_snsoid[0], mode);
            break;
        case WAGVII:
            ask_row(q, p_snsoid[0], mode);
            break;
        case ISINUS:
            ask_row(q, p_isinus[0], mode);
            q.params[8] = console::ask_double("Number of longitudinal zones? ");
            if (tty) {
                std::printf("Justify method:\n"
                            "\t0 = extra column is on the right of y-axis.\n"
                            "\t1 = extra column is on the left of y-axis.\n"
                            "\t2 = calculate an even number of columns.\n");
            }
            q.params[10] = console::ask_double("Method to use? ");
            break;
        case SPECIALS:
            ask_special(q);
            datum_fixed = true;
            tail = Tail::nothing;
            break;
        default:
            break;
    }

    if (tail == Tail::false_en_units) falseEastNorth(q.params);
    if (tail != Tail::nothing) q.units = set_units();
    if (!datum_fixed) q.datum = ask_datum_change();

    q.projcode = code;
    q.datum_name = datum_name(q.datum);
    q.units_name = console_unit_name(q.units);
    return p;
}
