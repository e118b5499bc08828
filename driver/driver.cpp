/*
 * Turns a command line into a job and runs it. vorenza_main hands the arguments to non_gui_setup,
 * which matches options against one table, checks their combinations, expands the names into
 * charts and settles the output system; convert_charts then works through the filled job. The
 * order matters: options are read before a chart name is asked for, and the charts are known
 * before the projection questions. The job only points to its options and its output system, which
 * live in static storage here. Without arguments a window takes over, if one has been registered.
 */
#include "driver/driver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bsb/bsb.h"
#include "bsb/sources.h"
#include "console/console.h"
#include "datum/datum.h"
#include "driver/batch.h"
#include "driver/interrupt.h"
#include "driver/output_names.h"
#include "gctp/gctp.h"
#include "gctp/text.h"
#include "output/naming.h"
#include "output/sinks.h"
#include "output/tile_codec.h"
#include "reproject/palette.h"
#include "reproject/raster_source.h"
#include "reproject/tile_grid.h"


namespace {

// Replaced by argv[0] at the start of vorenza_main; the usage text and the messages print it, so
// they show the name the program was started by.
std::string program_name = "vorenza";

// The projection chosen by the console dialogue (or named with -s) lives for
// the whole run.
std::unique_ptr<ProjInfo> console_proj;

constexpr int kMaxAngleMode = 2;
constexpr size_t kChartLineMax = 1023;

// What an option does, apart from how it is spelled: -b, -bw, -be and -bn are all dateline. A new
// option needs a value here, a row in kOptions, a case in non_gui_setup's switch and its lines in
// usage; without the case it would be accepted and do nothing.
enum class Opt {
    tiff, raw, mbtiles, fit_all, fit, dateline, compressed, debug, angle_mode, ignored, out,
    answers, system, jobs, outdir, force, clip, zoom, tile_format, tile_size, background, palette,
    quiet, help, version, source_system, chart_name, chart_number,
};

// Every option, matched whole: the short form as the usage lists it, the long
// one after "--" ("--out name" or "--out=name").
struct OptionSpec {
    const char* short_form;  // nullptr: a long form only
    const char* long_form;   // nullptr: a short form only
    Opt what;
    // This also steers the parsing: an option with a name here takes its value from behind the =
    // or from the next argument, and a long one without it refuses a =value.
    const char* value;  // the value's name in messages; nullptr: none taken
    int dateline = 0;   // -b's: 0 western, 1 eastern, 2 none
};
// Only the spelling and the need for a value are settled here; whether a value makes sense is
// checked in non_gui_setup. Matching is against the whole argument, so -b and -bw can stand side
// by side, and as no spelling occurs twice the order of the rows does not matter to it.
constexpr OptionSpec kOptions[] = {
    {"-t", "tiff", Opt::tiff, nullptr},
    {"-r", "raw", Opt::raw, nullptr},
    {"-m", "mbtiles", Opt::mbtiles, nullptr},
    {"-a", "fit-all", Opt::fit_all, nullptr},
    {nullptr, "fit", Opt::fit, "best|all|header"},
    {"-b", nullptr, Opt::dateline, nullptr, 0},
    {"-bw", nullptr, Opt::dateline, nullptr, 0},
    {"-be", nullptr, Opt::dateline, nullptr, 1},
    {"-bn", nullptr, Opt::dateline, nullptr, 2},
    {"-c", nullptr, Opt::compressed, nullptr},
    {"-D", nullptr, Opt::debug, nullptr},
    {"-d", nullptr, Opt::angle_mode, "mode"},
    {"-i", nullptr, Opt::ignored, "value"},
    {"-o", "out", Opt::out, "outfile"},
    {"-p", "answers", Opt::answers, "answers"},
    {"-s", "to", Opt::system, "system"},
    {nullptr, "source-system", Opt::source_system, "system"},
    {nullptr, "chart-name", Opt::chart_name, "name"},
    {nullptr, "chart-number", Opt::chart_number, "number"},
    {"-j", "jobs", Opt::jobs, "N"},
    {nullptr, "outdir", Opt::outdir, "dir"},
    {nullptr, "force", Opt::force, nullptr},
    {"-k", "clip", Opt::clip, nullptr},
    {"-z", "zoom", Opt::zoom, "MIN-MAX"},
    {nullptr, "tile-format", Opt::tile_format, "png|webp"},
    {nullptr, "tile-size", Opt::tile_size, "256|512"},
    {nullptr, "background", Opt::background, "white|#rrggbb"},
    {nullptr, "palette", Opt::palette, "KEY[,KEY]"},
    {"-q", "quiet", Opt::quiet, nullptr},
    {"-h", "help", Opt::help, nullptr},
    {"-v", "version", Opt::version, nullptr},
};

// Options of gdalwarp and gdal_translate that a GIS user types out of habit,
// and what this program does instead.
struct Habit {
    const char* option;
    const char* instead;
};
constexpr const char* kNoData = "-k clips to the chart's outline: index 0 outside it, no data in a TIFF";
constexpr const char* kFitted = "the grid is fitted to the chart's reference points (-a: to all at once)";
constexpr const char* kChartSystem =
    "a KAP chart's own system is read from its header; --source-system names a GeoTIFF's";
constexpr const char* kProcessors = "rows use every processor; -j N converts N charts at once";
// Looked at only after an argument has failed to match kOptions, so a spelling that is also an
// option of this program does not get this far. The -r of gdalwarp is such a one, and is caught in
// non_gui_setup's switch instead.
constexpr Habit kGdalHabits[] = {
    {"-t_srs", "name the output system with -s or --to (-s EPSG:32618)"},
    {"-s_srs", kChartSystem},
    {"-a_srs", kChartSystem},
    {"-of", "the output format is -t (TIFF), -r (raw) or -m (map tiles: MBTiles, PMTiles or a "
            "folder, by -o); a KAP chart without them"},
    {"-tr", "the output's pixel size follows the chart's"},
    {"-ts", "the output's size follows the chart's"},
    {"-te", "the output covers the whole chart"},
    {"-te_srs", "the output covers the whole chart"},
    {"-co", "the formats take no creation options"},
    {"-ot", "every output keeps the chart's 8-bit palette"},
    {"-srcnodata", kNoData},
    {"-dstnodata", kNoData},
    {"-dstalpha", kNoData},
    {"-cutline", kNoData},
    {"-crop_to_cutline", kNoData},
    {"-wo", kProcessors},
    {"-multi", kProcessors},
    {"-order", kFitted},
    {"-tps", kFitted},
    {"-et", kFitted},
    {"-overwrite", "outputs are always replaced whole; with --outdir, --force converts up-to-date "
                   "charts again"},
};

// gdalwarp's resampling methods: "-r near" asks for one of them, not raw bytes
// of a chart named "near".
constexpr const char* kResamplingMethods[] = {
    "near", "nearest", "bilinear", "cubic", "cubicspline", "lanczos", "average",
    "rms",  "mode",    "max",      "min",   "med",         "q1",      "q3",      "sum",
};

const OptionSpec* short_option(std::string_view arg) {
    for (const OptionSpec& o : kOptions)
        if (o.short_form && arg == o.short_form) return &o;
    return nullptr;
}

const OptionSpec* long_option(std::string_view name) {
    for (const OptionSpec& o : kOptions)
        if (o.long_form && name == o.long_form) return &o;
    return nullptr;
}

// The name an option was given by, for messages: "-o" or "--out".
std::string given_as(std::string_view arg) {
    return std::string(arg.substr(0, arg.rfind("--", 0) == 0 ? arg.find('=') : arg.size()));
}

// What an unknown option was likely meant as; "" when nothing comes to mind.
std::string unknown_option_hint(std::string_view arg) {
    // The habits are tried before the guesses below, which would take gdalwarp's -tr for -t and -r
    // run together.
    for (const Habit& h : kGdalHabits)
        if (arg == h.option) return h.instead;
    const std::string_view word = arg.substr(arg.rfind("--", 0) == 0 ? 2 : 1);
    const std::string_view name = word.substr(0, word.find('='));
    // A long option with one dash, as GDAL writes its own.
    if (arg.rfind("--", 0) != 0 && long_option(name)) return "write it --" + std::string(name);
    if (arg.rfind("--", 0) == 0) {
        // --out-dir, --tile_format: the same letters without the dashes.
        const auto letters = [](std::string_view s) {
            std::string out;
            for (char c : s)
                if (c != '-' && c != '_') out.push_back(c);
            return out;
        };
        for (const OptionSpec& o : kOptions)
            if (o.long_form && letters(o.long_form) == letters(name))
                return "did you mean --" + std::string(o.long_form) + "?";
        return "";
    }
    // Ahead of the split into single letters below, which would read -bk as -b and -k.
    if (arg.rfind("-b", 0) == 0) return "the dateline bias is -b, -bw, -be or -bn";
    // In -ochart.tif the first letter is an option that takes a value, so the hint becomes -o
    // chart.tif. A -j with digits behind it does not arrive here, as non_gui_setup accepts it.
    const OptionSpec* first = short_option(arg.substr(0, 2));
    if (first && first->value)
        return "give its value as an argument of its own: " + std::string(arg.substr(0, 2)) +
               " " + std::string(arg.substr(2));
    // -tk: several options in one argument.
    std::string apart;
    // The split is offered only if each letter is an option without a value: -tk gives -t -k,
    // while -tz gives no hint, because -z would need its levels.
    for (size_t i = 1; i < arg.size(); ++i) {
        const OptionSpec* o = short_option(std::string("-") + arg[i]);
        if (!o || o->value) return "";
        apart += (apart.empty() ? "-" : " -") + std::string(1, arg[i]);
    }
    return apart.empty() ? "" : "give each option on its own: " + apart;
}

// A mistake on the command line: its line (or lines), then where the options
// are listed; status 1.
int refuse_command_line(const std::string& lines) {
    std::fprintf(stderr, "%s\n", lines.c_str());
    std::fprintf(stderr, "Try '%s --help' for the options.\n", shown_name(program_name).c_str());
    return 1;
}

// The banner, once, on standard output: before the help, the version, and the
// first question asked on a terminal.
void greet(bool quiet) {
    static bool greeted = false;
    // A quiet call does not count as the greeting: the flag is set only when the banner is really
    // printed. That lets the help, the name prompt and the questions all call this without
    // printing it twice.
    if (greeted || quiet) return;
    greeted = true;
    std::printf("Vorenza version %s.  Quorvel Drumlane.\n", VORENZA_VERSION);
    // Flushed at once because the prompt for chart names goes to standard error and could
    // otherwise overtake a banner still in the buffer.
    std::fflush(stdout);
}

// A tile set named after the first name given: a chart, a catalogue or a
// folder, its extension (if any) replaced, beside it or in outdir.
std::string tile_set_name(const std::string& first, const std::string& outdir,
                          const char* extension) {
    // charts/14771_1.KAP becomes charts/14771_1 with the new extension, or tiles/14771_1 with it
    // when outdir is tiles. A folder given as charts/ loses its slash first, or the stem would be
    // empty.
    std::string path = first;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string stem = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = stem.rfind('.');
    // A dot in first place begins a hidden name and not an extension, so .charts stays whole; a
    // name without a dot is kept as well.
    if (dot != std::string::npos && dot > 0) stem.erase(dot);
    if (!outdir.empty()) dir = outdir + "/";
    return dir + stem + extension;
}

bool parse_int(const char* text, long* value) {
    // Cleared first because strtol sets errno on overflow but does not reset it on success; an old
    // ERANGE would refuse a good number.
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    // Refused are a text without a number, anything left behind the number, and a number that does
    // not fit a long. *value is written only on success.
    if (end == text || *end != '\0' || errno == ERANGE) return false;
    *value = v;
    return true;
}

// "MIN-MAX" or "N" (both the same); false unless 0 <= MIN <= MAX <= 24.
bool parse_zoom(const char* text, int* zmin, int* zmax) {
    const std::string t(text);
    // The search starts at the second character so that a leading minus is not taken for the
    // separator: -3 is read as a number and then refused for being below 0. An empty half, as in
    // 5-, fails in parse_int.
    const size_t dash = t.find('-', 1);
    long lo = 0, hi = 0;
    if (dash == std::string::npos) {
        if (!parse_int(t.c_str(), &lo)) return false;
        hi = lo;
    } else if (!parse_int(t.substr(0, dash).c_str(), &lo) ||
               !parse_int(t.substr(dash + 1).c_str(), &hi)) {
        return false;
    }
    if (lo < 0 || hi < lo || hi > kMaxTileZoom) return false;
    *zmin = static_cast<int>(lo);
    *zmax = static_cast<int>(hi);
    return true;
}

// "white" or "#rrggbb" (hexadecimal, either case); false for anything else.
bool parse_background(const char* text, TileLook* look) {
    const std::string_view t(text);
    if (t == "white") {
        *look = TileLook{true, 255, 255, 255};
        return true;
    }
    if (t.size() != 7 || t[0] != '#') return false;
    const auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    unsigned char channel[3];
    for (size_t i = 0; i < 3; ++i) {
        // Channel i has its digits at 1 + 2i and 2 + 2i, behind the #: in #1a2B3c the first is 1
        // times 16 plus 10, or 26, and the others are 43 and 60. The length test above keeps the
        // last index, 6, in range.
        const int hi = hex(t[1 + 2 * i]), lo = hex(t[2 + 2 * i]);
        if (hi < 0 || lo < 0) return false;
        channel[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    *look = TileLook{true, channel[0], channel[1], channel[2]};
    return true;
}

// Splits the answer to the chart-name prompt into names.
void read_chart_names(ReprojJob* job) {
    if (isatty(STDIN_FILENO)) greet(job->opts->quiet);
    std::fprintf(stderr, "Enter .kap file(s) to reproject to a single projection: ");
    std::string line;
    int c;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n') {
        // Characters past the limit are dropped but still read up to the end of the line;
        // otherwise the rest of a long line would be left for whatever reads standard input next.
        if (line.size() < kChartLineMax) line.push_back(static_cast<char>(c));
    }
    size_t pos = 0;
    while (pos < line.size()) {
        // Blanks and tabs in any number separate the names, and the carriage return of a line
        // ended by CR LF is dropped with them. A name that holds a space cannot be given at this
        // prompt.
        pos = line.find_first_not_of(" \t\r", pos);
        if (pos == std::string::npos) break;
        size_t end = line.find_first_of(" \t\r", pos);
        if (end == std::string::npos) end = line.size();
        job->inputs.push_back(line.substr(pos, end - pos));
        pos = end;
    }
    job->num_inputs = static_cast<int>(job->inputs.size());
}

}  // namespace

void usage(FILE* to) {
    // The text names the program in three places, so p is passed three times at the end; a further
    // %s needs a further argument, and a literal percent sign has to be doubled.
    const char* p = program_name.c_str();
    std::fprintf(to,
                 "%s -- Reproject a Quorvel chart in BSB format\n"
                 "USAGE: %s [-t|-r][-a][-b[wen]][-c][-D][-q][-v][-h][-d mode][-o outfile]\n"
                 "\t[--fit best|all|header][-j N][--outdir dir][--force][-k][--palette KEY]\n"
                 "\t[--source-system system][--chart-name name][--chart-number number]\n"
                 "\t[-s system | -p answers][KAP_filename ...]\n"
                 "       %s -m [-z MIN-MAX][--tile-format png|webp][--tile-size 256|512]\n"
                 "\t[--background white|#rrggbb][--palette KEY]\n"
                 "\t[-o file.mbtiles | -o file.pmtiles | -o folder/] KAP_filename ...\n"
                 "\t-s system, --to system = the output system, named by an EPSG code\n"
                 "\t\t(EPSG:32618), a PROJ string (\"+proj=utm +zone=18 +datum=WGS84\")\n"
                 "\t\tor WKT, instead of the projection questions\n"
                 "\t-p answers, --answers answers = answer the projection questions\n"
                 "\t\t(and the output file name) from the file answers\n"
                 "\t-t, --tiff = output tiff format with a world file\n"
                 "\t-r, --raw = output raw bytes (ugly)\n"
                 "\t\tWithout -t or -r the output is a KAP chart.\n"
                 "\t-o outfile, --out outfile = output filename with extension [prompted for]\n"
                 "\t-m, --mbtiles = map tiles: every chart into one MBTiles file in Web\n"
                 "\t\tMercator (EPSG:3857), transparent outside each chart's outline, the\n"
                 "\t\tlarger scale drawn on top; named after the first chart without -o\n"
                 "\t\t(-o folder/, or an existing folder: z/x/y.png files and a tiles.json)\n"
                 "\t\t(-o file.pmtiles: one PMTiles v3 file, for any static web host)\n"
                 "\t-z MIN-MAX, --zoom MIN-MAX = the tiles' zoom levels (default: from the\n"
                 "\t\tchart's pixel down to the level where the chart fits one tile)\n"
                 "\t--tile-format png|webp = the tiles' images (default png)\n"
                 "\t--tile-size 256|512 = the tiles' side in pixels; 512 gives twice the\n"
                 "\t\tpixels across at the same zoom levels, for screens of high density\n"
                 "\t--background white|#rrggbb = opaque tiles: this colour outside the\n"
                 "\t\tcharts' outlines (default: transparent there)\n"
                 "\t--palette KEY[,KEY] = draw the outputs in the chart's own palette\n"
                 "\t\tDAY, DSK, NGT, NGR, GRY, PRC or PRG (not raw): one output each, named\n"
                 "\t\twith _KEY (chart_NGT.mbtiles); a KAP output carries it as its RGB\n"
                 "\t\tcolours and keeps every palette\n"
                 "\t-k, --clip = clip to the chart's outline: outside it the background\n"
                 "\t\tindex 0, declared as no data in a TIFF\n"
                 "\t-j N, --jobs N = convert N charts at once (default: one per processor)\n"
                 "\t--source-system system = a GeoTIFF chart's own system (an EPSG code,\n"
                 "\t\tPROJ string or WKT), for one placed by a world file alone or in\n"
                 "\t\tplace of the one its keys name\n"
                 "\t--chart-name name, --chart-number number = a KAP chart made from a\n"
                 "\t\tGeoTIFF: its name and number (default: the GeoTIFF's file name)\n"
                 "\t--outdir dir = write the outputs into dir, named as their charts\n"
                 "\t--force = with --outdir, also convert charts whose outputs are newer\n"
                 "\t\tthan they are (those are skipped otherwise)\n"
                 "\t-a, --fit-all = fit the grid to all reference points\n"
                 "\t--fit best|all|header = the grid the chart is placed by: by default\n"
                 "\t\t(best) the header's, or the grid fitted to all reference points\n"
                 "\t\twhere the header's misses one by more than a pixel and that does\n"
                 "\t\tbetter; all = -a; header = the header's always\n"
                 "\t-c = use compressed read if low memory\n"
                 "\t-b = dateline bias: -bw = western, -be = eastern, -bn = none\n"
                 "\t-d = specify how latitude and longitude will be specified. \n"
                 "\t\tModes are: 0=+/-DDDMMMSSS.SS; 1=+/-DDDMMSS.SS; 2=+/-DDD.DDD.\n"
                 "\t\t Leading zeros are ignored and unnecessary.\n"
                 "\t-D = print how the output chart is built\n"
                 "\t-q, --quiet = print nothing but errors\n"
                 "\t-i value = ignored\n"
                 "\t-v, --version = version information\n"
                 "\t-h, --help = this help\n"
                 "Options may come before or after the chart names; after -- every\n"
                 "argument is a chart name.\n"
                 "If the KAP_filename is not given on the commandline, the program\n"
                 "will prompt for it.\n"
                 "If no command line args are given, you will get the GUI version.\n"
                 "The dateline bias is for charts that appear to cross the dateline.\n"
                 "Western bias puts them in the western hemisphere.  Eastern puts them\n"
                 "in the Eastern hemisphere and none makes no correction (use when the\n"
                 "program incorrectly thinks the chart crosses the dateline)\n",
                 p, p, p);
}

namespace {
// Null until set_window_entry is called, which has to happen before vorenza_main reaches
// open_window. The window is called only through this pointer, so a program without one can still
// use this code and gets the message below.
WindowEntry window_entry = nullptr;

int open_window(ReprojJob* job, int argc, char** argv) {
    if (window_entry) return window_entry(job, argc, argv);
    std::fprintf(stderr, "The windowed mode is not in this build; run %s with a chart name.\n",
                 program_name.c_str());
    return 1;
}
}  // namespace

void set_window_entry(WindowEntry entry) { window_entry = entry; }

std::string not_a_chart_line(const std::string& name) {
    return "can't open file " + shown_name(name) + ": it is not a KAP chart";
}

// Takes the place of the dialogue's answers when tiles are drawn. The system is set up as
// geographic degrees although its name says Web Mercator; fields not set here keep what ProjInfo
// starts with.
ProjInfo map_tile_system() {
    ProjInfo proj;
    proj.projcode = GEO;
    proj.units = DEGREE;
    proj.proj_name = "WEB MERCATOR";
    proj.datum_name = datum_name(12);
    return proj;
}

// Returns 0 when the job is ready or when help or version was printed, and nonzero for a run that
// cannot start. Options may come in any order, so apart from the clash of two output formats,
// whatever depends on more than one option is checked after the loop.
int non_gui_setup(ReprojJob* job, int argc, char** argv) {
    JobOptions* opts = job->opts;
    bool system_named = false;
    std::string system;
    std::string format_option;  // the option that chose the output format, as given
    std::vector<std::string> names;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // A single dash and an empty argument count as names, and after -- so does everything
        // else, even -t.
        if (options_ended || arg.size() < 2 || arg[0] != '-') {
            names.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        const OptionSpec* o = nullptr;
        const char* value = nullptr;
        if (arg.rfind("--", 0) == 0) {
            const size_t equals = arg.find('=');
            o = long_option(arg.substr(2, equals == std::string_view::npos ? equals : equals - 2));
            if (o && equals != std::string_view::npos) {
                if (!o->value)
                    return refuse_command_line("Option " + given_as(arg) + " takes no value.");
                // This points into argv and is not a copy. For --out= it is an empty string and
                // not null, so the next argument is not taken in its place.
                value = argv[i] + equals + 1;
            }
        } else {
            o = short_option(arg);
            // -j2 as make takes it, besides -j 2.
            if (!o && arg[1] == 'j' && arg.find_first_not_of("0123456789", 2) == std::string::npos) {
                o = short_option("-j");
                value = argv[i] + 2;
            }
        }
        if (!o) {
            const std::string hint = unknown_option_hint(arg);
            return refuse_command_line("Unknown option '" + shown_name(arg) + "'" +
                                       (hint.empty() ? "" : ": " + hint));
        }
        const std::string name = shown_name(given_as(arg));
        // The next argument is taken whatever it looks like: in -o -t the output is named -t.
        // Advancing i keeps the loop from reading the value again as an option or a chart.
        if (o->value && !value) {
            if (i + 1 >= argc)
                return refuse_command_line("Option " + name + " needs a value (" + o->value + ").");
            value = argv[++i];
        }
        // The same format may be chosen twice, as in -t --tiff; a different one is refused, with
        // both options named as they were typed. Returns 0, or the status 1 that the caller passes
        // on.
        const auto format = [&](const char* type) {
            if (!format_option.empty() && opts->format != type)
                return refuse_command_line("Options " + format_option + " and " + name +
                                           " exclude each other: one output format a run.");
            format_option = name;
            opts->format = type;
            return 0;
        };
        switch (o->what) {
            case Opt::tiff:
                if (format("tiff") != 0) return 1;
                break;
            case Opt::raw:
                // "-r near": gdalwarp's resampling, not a chart named near.
                if (i + 1 < argc && std::find(std::begin(kResamplingMethods),
                                              std::end(kResamplingMethods),
                                              std::string_view(argv[i + 1])) !=
                                        std::end(kResamplingMethods) &&
                    raster_source_file(argv[i + 1]).empty())
                    return refuse_command_line(
                        "Option " + name + " writes raw bytes and takes no value ('" +
                        shown_name(argv[i + 1]) +
                        "'): every pixel is the nearest chart pixel's, as with gdalwarp's -r near.");
                if (format("raw") != 0) return 1;
                break;
            case Opt::mbtiles:
                if (format("mbtiles") != 0) return 1;
                break;
            case Opt::fit_all:
                opts->grid_fit = GridFit::all;
                break;
            case Opt::fit:
                if (!grid_fit_from_name(value, &opts->grid_fit))
                    return refuse_command_line(
                        "Invalid grid fit (--fit): give best, all or header.");
                break;
            case Opt::dateline:
                opts->dateline = o->dateline;
                break;
            case Opt::compressed:
                opts->compressed = 1;
                break;
            case Opt::debug:
                opts->debug = 1;
                break;
            case Opt::angle_mode: {
                long mode = -1;
                if (!parse_int(value, &mode) || mode < 0 || mode > kMaxAngleMode)
                    return refuse_command_line(text_printf(
                        "Invalid format number for degree input.\nValid range in 0-%d",
                        kMaxAngleMode));
                opts->angle_mode = static_cast<int>(mode);
                break;
            }
            // The value has been taken off the command line by now, so it is not read as a chart
            // name.
            case Opt::ignored:
                break;
            case Opt::jobs: {
                long jobs = 0;
                if (!parse_int(value, &jobs) || jobs < 1 || jobs > kMaxJobs)
                    return refuse_command_line(text_printf(
                        "Invalid number of charts at once (-j): give 1 to %d.", kMaxJobs));
                opts->jobs = static_cast<int>(jobs);
                break;
            }
            case Opt::outdir:
                if (*value == '\0')
                    return refuse_command_line("Option " + name + " needs a folder's name.");
                job->outdir = value;
                break;
            case Opt::force:
                opts->force = true;
                break;
            case Opt::source_system:
                if (*value == '\0')
                    return refuse_command_line("Option " + name + " needs a system's name.");
                opts->source_system = value;
                break;
            case Opt::chart_name:
                opts->chart_name = value;
                break;
            case Opt::chart_number:
                opts->chart_number = value;
                break;
            case Opt::out:
                job->outname = value;
                break;
            case Opt::answers: {
                opts->param_path = value;
                FILE* f = std::fopen(value, "r");
                if (!f) {
                    std::fprintf(stderr, "Unable to open parameter file %s: %s\n",
                                 shown_name(value).c_str(), std::strerror(errno));
                    return 1;
                }
                // With -p given twice the last file is used and the earlier one is closed here,
                // while stdin is left open. The last file is closed at the end of vorenza_main.
                if (opts->in && opts->in != stdin) std::fclose(opts->in);
                opts->in = f;
                break;
            }
            case Opt::clip:
                opts->clip = true;
                break;
            case Opt::zoom:
                if (!parse_zoom(value, &opts->zoom_min, &opts->zoom_max))
                    return refuse_command_line(text_printf(
                        "Invalid zoom levels (-z): give MIN-MAX or one level, from 0 to %d.",
                        kMaxTileZoom));
                break;
            case Opt::tile_format: {
                TileFormat tile_format;
                if (!tile_format_from_name(value, &tile_format))
                    return refuse_command_line(
                        "Invalid tile format (--tile-format): give png or webp.");
                opts->tile_format = value;
                break;
            }
            case Opt::tile_size: {
                const std::string_view size = value;
                if (size != "256" && size != "512")
                    return refuse_command_line("Invalid tile size (--tile-size): give 256 or 512.");
                opts->tile_size = size == "256" ? kTileSize : kLargeTileSize;
                break;
            }
            case Opt::background:
                if (!parse_background(value, &opts->tile_look))
                    return refuse_command_line(
                        "Invalid background (--background): give white or a colour #rrggbb.");
                break;
            case Opt::palette: {
                // Comma-separated or repeated; each once, in the order given.
                const std::string keys = value;
                // For DAY,NGT the keys run from 0 to 3 and from 4 to 7, and at = 8 ends the loop.
                // Without a further comma find gives npos, which min cuts to the length. The test
                // is <= so that a value ending in a comma still hands its last, empty key to the
                // check.
                for (size_t at = 0; at <= keys.size();) {
                    const size_t comma = std::min(keys.find(',', at), keys.size());
                    const std::string key = keys.substr(at, comma - at);
                    if (!palette_choice(key))
                        return refuse_command_line("Invalid palette (--palette): give one of " +
                                                   palette_choice_list() +
                                                   ", or several separated by commas.");
                    if (std::find(opts->palettes.begin(), opts->palettes.end(), key) ==
                        opts->palettes.end())
                        opts->palettes.push_back(key);
                    at = comma + 1;
                }
                break;
            }
            case Opt::system:
                // Kept as text until the loop is over: resolving it needs the context, which is
                // built from the finished options.
                system = value;
                system_named = true;
                break;
            case Opt::quiet:
                opts->quiet = true;
                break;
            case Opt::help:
                // Reading ends at once: later arguments are not looked at, and the names found so
                // far have not reached the job. The 0 sends vorenza_main on to convert_charts,
                // which returns 0 for a job without charts.
                greet(opts->quiet);
                usage(stdout);
                return 0;
            case Opt::version:
                greet(opts->quiet);
                std::printf("Quorvel/Drumlane Vorenza version %s compiled %s\n", VORENZA_VERSION,
                            __DATE__);
                std::fflush(stdout);
                return 0;
        }
    }
    const SinkFormat* format = sink_format(opts->format);
    // A format name may have no entry, hence the test for null; where tiles is true, format can be
    // used without testing it again.
    const bool tiles = format && format->tiles();
    // What the set-up says, as the conversions will say it.
    Context context;
    context.options = conversion_options(*opts);
    context.diagnostics = console_diagnostics();
    context.resolve_system = program_system_resolver();
    if (opts->format == "raw" && !opts->palettes.empty())
        return refuse_command_line("Option --palette is for outputs that carry colours: a raw "
                                   "output holds only the palette indices.");
    if (tiles && (system_named || !opts->param_path.empty()))
        return refuse_command_line("Map tiles (-m) are drawn in Web Mercator: options -s and -p "
                                   "do not apply to them.");
    // A negative zoom_min means that -z was not given. For the tile format and size only a
    // departure from the default shows, so --tile-format png and --tile-size 256 pass without -m.
    if (!tiles && (opts->zoom_min >= 0 || opts->tile_format != "png"))
        return refuse_command_line("Options -z and --tile-format are for map tiles (-m).");
    if (!tiles && (opts->tile_size != kTileSize || opts->tile_look.opaque))
        return refuse_command_line("Options --tile-size and --background are for map tiles (-m).");
    if (tiles && !job->outname.empty()) {
        // An existing folder (not a link to one) takes the tiles as one ending in "/".
        struct stat st;
        // lstat looks at a link itself, so a link to a folder is not a directory here and is
        // judged by its name, like an ordinary file name.
        const bool folder = lstat(job->outname.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        const SinkFormat* named = tile_format_of_file(folder ? job->outname + "/" : job->outname);
        if (!named)
            return refuse_command_line("Option -o " + shown_name(job->outname) +
                                       ": map tiles (-m) go into " + tile_format_list() +
                                       " files, named with that extension, or a folder (a name "
                                       "ending in /).");
        // -m chooses mbtiles at first, and the name given with -o then decides among the tile
        // formats: -o chart.pmtiles changes the option here. The local format is not updated; it
        // is used further down only when -o is absent.
        opts->format = named->name;
    }
    if (system_named && !opts->param_path.empty())
        return refuse_command_line("Options -s and -p exclude each other: the output system is "
                                   "named or answered, not both.");
    if (!job->outdir.empty() && !job->outname.empty() && !tiles)
        return refuse_command_line("Options -o and --outdir exclude each other: an output is "
                                   "named, or put in a folder under its chart's name.");
    if (!tiles && !job->outname.empty() && names.size() > 1)
        return refuse_command_line("Multiple input files and only one output file.\n"
                                   "Option -o inconsistent with multiple inputs.");
    if (!job->outdir.empty()) {
        std::error_code error;
        std::filesystem::create_directories(job->outdir, error);
        // Whether the folder is there decides, not the error code, so one that existed before is
        // accepted. Where no error was reported and it is still no folder, the second wording is
        // used.
        if (!std::filesystem::is_directory(job->outdir)) {
            std::fprintf(stderr, "Cannot make the output folder %s: %s\n",
                         shown_name(job->outdir).c_str(),
                         error ? error.message().c_str() : "a file has that name");
            return 1;
        }
    }
    std::unique_ptr<ProjInfo> named;
    if (system_named) {
        // Resolved before names are asked for or charts are opened, so a system that cannot be
        // made out ends the run first. named holds it until console_proj takes it over below.
        named = std::make_unique<ProjInfo>();
        if (output_system_from(system, named.get(), context) != 0) return 1;
    }
    job->inputs = std::move(names);
    job->num_inputs = static_cast<int>(job->inputs.size());

    if (job->num_inputs == 0) {
        read_chart_names(job);
        if (job->num_inputs == 0) {
            std::fprintf(stderr, "\nNo chart name given.\n");
            return 1;
        }
    }
    // Every chart goes into one tile set.
    if (tiles && job->outname.empty()) {
        // Taken from the first name as it was given, before the expansion below, so a folder of
        // charts lends the tile set its own name and not that of a chart inside it.
        job->outname = tile_set_name(job->inputs[0], job->outdir, format->extension);
        job->outname_derived = true;
    }

    // Catalogues and folders stand for the charts they hold; what one names
    // but lacks is said here and makes the run's status 1.
    std::vector<std::string> charts;
    for (const std::string& name : job->inputs) {
        // One name may stand for several entries, and an entry carries either a path or a failure.
        // A failure does not stop the others: it is printed now and kept for the summary and the
        // exit status in convert_charts.
        for (ChartEntry& entry : BSB_expand_input(name)) {
            if (!entry.failure.empty()) {
                std::fprintf(stderr, "%s\n", shown_name(entry.failure).c_str());
                job->input_failures.push_back(entry.failure);
            } else {
                charts.push_back(std::move(entry.path));
            }
        }
    }
    if (charts.empty()) return 1;
    job->inputs = std::move(charts);
    job->num_inputs = static_cast<int>(job->inputs.size());

    if (tiles) {
        // Tiles need neither the dialogue nor a look at the first chart: their system is fixed,
        // and -s and -p were refused with them above.
        console_proj = std::make_unique<ProjInfo>(map_tile_system());
        job->proj = console_proj.get();
        return 0;
    }
    // Questions on a terminal follow the banner.
    const bool asking = opts->in && isatty(fileno(opts->in));
    if (job->num_inputs > 1) {
        // Checked before the names were known for those given; a catalogue
        // or folder may stand for several.
        if (!job->outname.empty())
            return refuse_command_line("Multiple input files and only one output file.\n"
                                       "Option -o inconsistent with multiple inputs.");
        // Outputs in a folder are named as their charts.
        if (job->outdir.empty()) {
            if (asking) greet(opts->quiet);
            // Read from opts->in, so with -p the suffix comes from the answers file, ahead of the
            // projection's answers. The charts' output names are then built with it.
            get_output_suffix(&job->suffix, 100, opts->in);
        }
    }

    // The first chart is read once before the questions. Finding it says
    // why a name is no chart, except for a file without the records of one.
    std::string resolved;
    // Finds the reader that fits the file and the path to open, which goes into resolved. Only the
    // first chart is tried here; trouble with a later one shows when it is converted.
    const SourceFormat* first = find_raster_source(job->inputs[0], &resolved, context);
    if (!first) {
        if (!raster_source_file(job->inputs[0]).empty())
            std::fprintf(stderr, "%s\n", not_a_chart_line(job->inputs[0]).c_str());
        return -1;
    }
    // Opened only to see that it can be: the result is not kept. A chart that cannot be read thus
    // ends the run before the user has answered the projection questions.
    if (!first->open(resolved, context, true)) {
        // Other readers' refusals are their one line.
        if (std::string_view(first->name) == "kap") std::fprintf(stderr, "Problems in BSB_open.\n");
        return -1;
    }
    DialogueStatus asked = DialogueStatus::done;
    if (!named && asking) greet(opts->quiet);
    // A system named with -s skips the dialogue, and the move passes its ownership on. When the
    // dialogue returns null instead, asked tells whether the reason still has to be printed.
    console_proj = named ? std::move(named) : get_output_proj_parm(opts, &asked);
    if (!console_proj) {
        // Refused answers have said why already.
        if (asked == DialogueStatus::no_zone)
            std::fprintf(stderr,
                         "Cannot recover from errors getting projection information. Exiting.\n");
        return -1;
    }
    // The job only borrows this pointer; console_proj owns the system and must not be reset while
    // the job is in use.
    job->proj = console_proj.get();
    return 0;
}

int vorenza_main(int argc, char** argv) {
    if (argc > 0 && argv[0]) program_name = argv[0];

    // The job keeps a bare pointer to opts; both are static and so stay valid until the process
    // ends.
    static JobOptions opts;
    static ReprojJob job;
    job.opts = &opts;

    // Only a call without any argument opens the window. A single option such as -q is enough to
    // stay on the command line, where the chart's name is then asked for.
    if (argc < 2) return open_window(&job, argc, argv) == 0 ? 0 : 1;

    int rc = non_gui_setup(&job, argc, argv);
    if (rc == 0) {
        // From here a signal stops the run between rows and charts, and the
        // run says what it did before it ends as the signal would end it.
        interrupt_install();
        rc = convert_charts(&job);
        if (const int sig = interrupt_received()) interrupt_end(sig);
    }
    // Closes the answers file that -p opened, also when the set-up failed after opening it. Going
    // back to stdin keeps the static options from holding a closed stream.
    if (opts.in && opts.in != stdin) {
        std::fclose(opts.in);
        opts.in = stdin;
    }
    // The set-up fails with 1 or -1, depending on the place; both leave the program as status 1.
    return rc == 0 ? 0 : 1;
}
