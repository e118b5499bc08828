#include "driver/driver.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bsb/bsb.h"
#include "console/console.h"
#include "datum/datum.h"
#include "driver/batch.h"
#include "gctp/gctp.h"
#include "output/naming.h"
#include "output/tile_codec.h"
#include "reproject/reproject.h"
#include "reproject/tile_grid.h"


namespace {

std::string program_name = "vorenza";

// The projection chosen by the console dialogue (or named with -s) lives for
// the whole run.
std::unique_ptr<ProjInfo> console_proj;

constexpr int kMaxAngleMode = 2;
constexpr size_t kChartLineMax = 1023;

// The value of an option that takes one: given with its long form
// ("--out=name") or the next argument; nullptr when there is none.
const char* option_value(const char* given, int argc, char** argv, int* i) {
    if (given) return given;
    if (*i + 1 >= argc) return nullptr;
    ++*i;
    return argv[*i];
}

struct LongOption {
    const char* name;
    char letter;  // of the short form it stands for
    bool takes_value;
};
// Options with a long form only stand for codes below the letters, which no
// short option can give.
constexpr char kOutdirOption = '\1';
constexpr char kForceOption = '\2';
constexpr char kTileFormatOption = '\3';
constexpr LongOption kLongOptions[] = {
    {"to", 's', true},      {"answers", 'p', true},  {"out", 'o', true},
    {"tiff", 't', false},   {"raw", 'r', false},     {"fit-all", 'a', false},
    {"help", 'h', false},   {"version", 'v', false}, {"jobs", 'j', true},
    {"outdir", kOutdirOption, true},                 {"force", kForceOption, false},
    {"mbtiles", 'm', false}, {"zoom", 'z', true},    {"clip", 'k', false},
    {"tile-format", kTileFormatOption, true},
};

// A tile set named after the first name given: a chart, a catalogue or a
// folder, its extension (if any) replaced, beside it or in outdir.
std::string tile_set_name(const std::string& first, const std::string& outdir) {
    std::string path = first;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string stem = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = stem.rfind('.');
    if (dot != std::string::npos && dot > 0) stem.erase(dot);
    if (!outdir.empty()) dir = outdir + "/";
    return dir + stem + ".mbtiles";
}

// The short option a long one ("--name" or "--name=value") stands for;
// '\0' for none.
char long_option(const char* arg, const char** value) {
    const std::string text(arg + 2);
    for (const LongOption& o : kLongOptions) {
        const std::string name = o.name;
        if (text == name) return o.letter;
        if (o.takes_value && text.rfind(name + "=", 0) == 0) {
            *value = arg + 2 + name.size() + 1;
            return o.letter;
        }
    }
    return '\0';
}

bool parse_int(const char* text, long* value) {
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE) return false;
    *value = v;
    return true;
}

// "MIN-MAX" or "N" (both the same); false unless 0 <= MIN <= MAX <= 24.
bool parse_zoom(const char* text, int* zmin, int* zmax) {
    const std::string t(text);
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

// Splits the answer to the chart-name prompt into names.
void read_chart_names(ReprojJob* job) {
    std::fprintf(stderr, "Enter .kap file(s) to reproject to a single projection: ");
    std::string line;
    int c;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n') {
        if (line.size() < kChartLineMax) line.push_back(static_cast<char>(c));
    }
    size_t pos = 0;
    while (pos < line.size()) {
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
    const char* p = program_name.c_str();
    std::fprintf(to,
                 "%s -- Reproject a Quorvel chart in BSB format\n"
                 "USAGE: %s [-t][-r][-a][-b[wen]][-c][-D][-v][-h][-d mode][-o outfile]\n"
                 "\t[-j N][--outdir dir][--force][-k][-s system | -p answers][KAP_filename ...]\n"
                 "       %s -m [-z MIN-MAX][--tile-format png|webp][-o file.mbtiles] KAP_filename ...\n"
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
                 "\t-z MIN-MAX, --zoom MIN-MAX = the tiles' zoom levels (default: from the\n"
                 "\t\tchart's pixel down to the level where the chart fits one tile)\n"
                 "\t--tile-format png|webp = the tiles' images (default png)\n"
                 "\t-k, --clip = clip to the chart's outline: outside it the background\n"
                 "\t\tindex 0, declared as no data in a TIFF\n"
                 "\t-j N, --jobs N = convert N charts at once (default: one per processor)\n"
                 "\t--outdir dir = write the outputs into dir, named as their charts\n"
                 "\t--force = with --outdir, also convert charts whose outputs are newer\n"
                 "\t\tthan they are (those are skipped otherwise)\n"
                 "\t-a, --fit-all = fit the grid to all reference points\n"
                 "\t-c = use compressed read if low memory\n"
                 "\t-b = dateline bias: -bw = western, -be = eastern, -bn = none\n"
                 "\t-d = specify how latitude and longitude will be specified. \n"
                 "\t\tModes are: 0=+/-DDDMMMSSS.SS; 1=+/-DDDMMSS.SS; 2=+/-DDD.DDD.\n"
                 "\t\t Leading zeros are ignored and unnecessary.\n"
                 "\t-D = print how the output chart is built\n"
                 "\t-i value = ignored\n"
                 "\t-v, --version = version information\n"
                 "\t-h, --help = this help\n"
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
WindowEntry window_entry = nullptr;

int open_window(ReprojJob* job, int argc, char** argv) {
    if (window_entry) return window_entry(job, argc, argv);
    std::fprintf(stderr, "The windowed mode is not in this build; run %s with a chart name.\n",
                 program_name.c_str());
    return 1;
}
}  // namespace

void set_window_entry(WindowEntry entry) { window_entry = entry; }

int non_gui_setup(ReprojJob* job, int argc, char** argv) {
    JobOptions* opts = job->opts;
    bool system_named = false;
    std::string system;
    int i = 1;
    for (; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] != '-') break;
        const char* given = nullptr;  // the value of "--name=value"
        const char letter = arg[1] == '-' ? long_option(arg, &given)
                            : arg[1] >= ' '  ? arg[1]
                                             : '\0';
        switch (letter) {
            case 'a':
                opts->fit_all = 1;
                BSB_set_fit_all(1);
                break;
            case 'b': {
                int mode = 0;
                if (arg[1] != '\0' && arg[2] == 'e') mode = 1;
                else if (arg[1] != '\0' && arg[2] == 'n') mode = 2;
                set_dateline_action(mode);
                break;
            }
            case 'c':
                opts->compressed = 1;
                break;
            case 'D':
                debug = 1;
                opts->debug = 1;
                break;
            case 'd': {
                const char* v = option_value(given, argc, argv, &i);
                if (!v) {
                    usage();
                    return 1;
                }
                long mode = -1;
                if (!parse_int(v, &mode) || mode < 0 || mode > kMaxAngleMode) {
                    std::fprintf(stderr, "Invalid format number for degree input.\n");
                    std::fprintf(stderr, "Valid range in 0-%d\n", kMaxAngleMode);
                    usage();
                    return 1;
                }
                opts->angle_mode = static_cast<int>(mode);
                break;
            }
            case 'j': {
                // -j2 as make takes it, besides -j 2.
                const char* v = arg[1] == 'j' && arg[2] != '\0'
                                    ? arg + 2
                                    : option_value(given, argc, argv, &i);
                long jobs = 0;
                if (!v || !parse_int(v, &jobs) || jobs < 1 || jobs > kMaxJobs) {
                    std::fprintf(stderr, "Invalid number of charts at once (-j): give 1 to %d.\n",
                                 kMaxJobs);
                    usage();
                    return 1;
                }
                opts->jobs = static_cast<int>(jobs);
                break;
            }
            case kOutdirOption: {
                const char* v = option_value(given, argc, argv, &i);
                if (!v || *v == '\0') {
                    usage();
                    return 1;
                }
                job->outdir = v;
                break;
            }
            case kForceOption:
                opts->force = true;
                break;
            case 'i':
                if (!option_value(given, argc, argv, &i)) {
                    usage();
                    return 1;
                }
                break;
            case 'o': {
                const char* v = option_value(given, argc, argv, &i);
                if (!v) {
                    usage();
                    return 1;
                }
                job->outname = v;
                break;
            }
            case 'p': {
                const char* v = option_value(given, argc, argv, &i);
                if (!v) {
                    usage();
                    return 1;
                }
                opts->param_path = v;
                FILE* f = std::fopen(v, "r");
                if (!f) {
                    std::fprintf(stderr, "Unable to open parameter file %s\n", v);
                    return 1;
                }
                if (opts->in && opts->in != stdin) std::fclose(opts->in);
                opts->in = f;
                break;
            }
            case 'r':
                opts->out_type = 'r';
                break;
            case 'm':
                opts->out_type = 'M';
                break;
            case 'k':
                opts->clip = true;
                break;
            case 'z': {
                const char* v = option_value(given, argc, argv, &i);
                if (!v || !parse_zoom(v, &opts->zoom_min, &opts->zoom_max)) {
                    std::fprintf(stderr, "Invalid zoom levels (-z): give MIN-MAX or one level, "
                                         "from 0 to %d.\n", kMaxTileZoom);
                    usage();
                    return 1;
                }
                break;
            }
            case kTileFormatOption: {
                const char* v = option_value(given, argc, argv, &i);
                TileFormat format;
                if (!v || !tile_format_from_name(v, &format)) {
                    std::fprintf(stderr, "Invalid tile format (--tile-format): give png or webp.\n");
                    usage();
                    return 1;
                }
                opts->tile_format = v;
                break;
            }
            case 't':
                opts->out_type = 'T';
                break;
            case 's': {
                const char* v = option_value(given, argc, argv, &i);
                if (!v) {
                    usage();
                    return 1;
                }
                system = v;
                system_named = true;
                break;
            }
            case 'h':
                usage(stdout);
                return 0;
            case 'v':
                std::fprintf(stderr, "Quorvel/Drumlane Vorenza version %s compiled %s\n",
                             VORENZA_VERSION, __DATE__);
                return 0;
            default:
                std::fprintf(stderr, "Unknown option '%s'\n", arg);
                usage();
                return 1;
        }
    }
    const bool tiles = opts->out_type == 'M';
    if (tiles && (system_named || !opts->param_path.empty())) {
        std::fprintf(stderr, "Map tiles (-m) are drawn in Web Mercator: options -s and -p do not "
                             "apply to them.\n");
        usage();
        return 1;
    }
    if (!tiles && (opts->zoom_min >= 0 || opts->tile_format != "png")) {
        std::fprintf(stderr, "Options -z and --tile-format are for map tiles (-m).\n");
        usage();
        return 1;
    }
    if (system_named && !opts->param_path.empty()) {
        std::fprintf(stderr, "Options -s and -p exclude each other: the output system is "
                             "named or answered, not both.\n");
        usage();
        return 1;
    }
    if (!job->outdir.empty()) {
        if (!job->outname.empty() && !tiles) {
            std::fprintf(stderr, "Options -o and --outdir exclude each other: an output is "
                                 "named, or put in a folder under its chart's name.\n");
            usage();
            return 1;
        }
        std::error_code error;
        std::filesystem::create_directories(job->outdir, error);
        if (!std::filesystem::is_directory(job->outdir)) {
            std::fprintf(stderr, "Cannot make the output folder %s: %s\n", job->outdir.c_str(),
                         error ? error.message().c_str() : "a file has that name");
            return 1;
        }
    }
    std::unique_ptr<ProjInfo> named;
    if (system_named) {
        named = std::make_unique<ProjInfo>();
        if (output_system_from(system, named.get()) != 0) return 1;
    }
    for (; i < argc; ++i) job->inputs.emplace_back(argv[i]);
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
        job->outname = tile_set_name(job->inputs[0], job->outdir);
        job->outname_derived = true;
    }

    // Catalogues and folders stand for the charts they hold; what one names
    // but lacks is said here and makes the run's status 1.
    std::vector<std::string> charts;
    for (const std::string& name : job->inputs) {
        for (ChartEntry& entry : BSB_expand_input(name)) {
            if (!entry.failure.empty()) {
                std::fprintf(stderr, "%s\n", entry.failure.c_str());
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
        console_proj = std::make_unique<ProjInfo>();
        console_proj->projcode = GEO;
        console_proj->units = DEGREE;
        console_proj->proj_name = "WEB MERCATOR";
        console_proj->datum_name = datum_name(12);
        job->proj = console_proj.get();
        return 0;
    }
    if (job->num_inputs > 1) {
        if (!job->outname.empty()) {
            std::fprintf(stderr, "Multiple input files and only one output file.\n");
            std::fprintf(stderr, "Option -o inconsistent with multiple inputs.\n");
            usage();
            return 1;
        }
        // Outputs in a folder are named as their charts.
        if (job->outdir.empty()) get_output_suffix(&job->suffix, 100, opts->in);
    }

    std::string resolved;
    if (!BSB_exist(job->inputs[0], &resolved)) {
        std::fprintf(stderr, "can't open file %s\n", job->inputs[0].c_str());
        usage();
        return -1;
    }
    if (BSB_open(resolved, job->image) != 0) {
        std::fprintf(stderr, "Problems in BSB_open.\n");
        return -1;
    }
    DialogueStatus asked = DialogueStatus::done;
    console_proj = named ? std::move(named) : get_output_proj_parm(job->image->hdr, opts, &asked);
    if (!console_proj) {
        // Refused answers have said why already.
        if (asked == DialogueStatus::no_zone)
            std::fprintf(stderr,
                         "Cannot recover from errors getting projection information. Exiting.\n");
        BSB_close(job->image);
        return -1;
    }
    job->proj = console_proj.get();
    BSB_close(job->image);
    return 0;
}

int vorenza_main(int argc, char** argv, bool banner) {
    if (argc > 0 && argv[0]) program_name = argv[0];
    if (banner) {
        std::printf("Vorenza version %s.  Quorvel Drumlane.\n", VORENZA_VERSION);
        std::fflush(stdout);
    }

    static JobOptions opts;
    static BSBimage image;
    static ReprojJob job;
    job.opts = &opts;
    job.image = &image;

    if (argc < 2) return open_window(&job, argc, argv) == 0 ? 0 : 1;

    int rc = non_gui_setup(&job, argc, argv);
    if (rc == 0) {
        // An interrupted run leaves no temporary output behind.
        staged_install_signal_cleanup();
        rc = convert_charts(&job);
    }
    if (opts.in && opts.in != stdin) {
        std::fclose(opts.in);
        opts.in = stdin;
    }
    return rc == 0 ? 0 : 1;
}
