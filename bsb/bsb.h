// KAP chart reader: header records, the BSBhdr record, opening a chart and
// decoding its rows, geo-referencing and skewed charts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

// An allocator whose resize leaves new bytes uninitialised: the decoder
// writes every byte of the whole-raster block itself, so zeroing it first
// would only cost a pass over the memory.
template <class T>
struct UninitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitAllocator<U>;
    };
    UninitAllocator() = default;
    template <class U>
    UninitAllocator(const UninitAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

struct BSBRowCache;

// Which grid a chart is placed by: the header's (REF pairs and SK), the
// least-squares grid over all REF points, or by default the least-squares
// one where the header's misses a REF point by more than a pixel and it
// does better.
enum class GridFit { best, all, header };

// How far a grid is from a chart's REF points: the distance between each REF
// pixel and where the grid puts the REF's latitude and longitude.
struct GridResidual {
    int points = 0;  // 0: not known (a chart read through its ARC record)
    double worst_px = 0.0, mean_px = 0.0;
    double worst_m = 0.0, mean_m = 0.0;  // on the ground
};

struct BSBhdr {
    FILE* file = nullptr;           // the open chart
    std::string outname;            // output file name; empty for none
    int mode = 0;                   // colour depth d, 1..7
    long index_offset = 0;          // file offset of the row index; 0 when not used
    std::vector<std::string> lines; // header records, each keeps its CR LF
    int ost = 1;                    // rows per row-index entry
    // Where each index group's first row starts in the file: from the
    // chart's own row index, or, when that is missing or damaged, found by
    // passing over the rows (then one entry per row, ost 1, and index_note
    // says what was wrong with the index). rows_whole stored rows are in the
    // file: fewer than the stored height when it is cut short or a row is
    // damaged, and cut_note then says where.
    std::vector<long> row_starts;
    long rows_end = 0;              // the offset after the last whole row
    std::string index_note;
    int rows_whole = 0;
    std::string cut_note;
    unsigned char color_mask = 0;
    float version = 0.0f;
    double skew_sin = 0.0, skew_cos = 1.0;
    double skew_angle = 0.0;        // radians
    int skewed = 0;
    int raw_width = 0, raw_height = 0;
    int rot_xmin = 0, rot_ymin = 0;
    std::vector<unsigned char> skew_row;
    // Whole raster in memory: decoded rows (one block) or the coded file.
    std::vector<unsigned char, UninitAllocator<unsigned char>> image_block;
    std::vector<unsigned char*> image_rows;
    std::vector<unsigned char> image_bytes;
    int compressed = 0;
    int image_loaded = 0;
    int preread_failed = 0;
    long image_pos = 0;
    int ncols = 0, nrows = 0;
    std::vector<unsigned char> row_buf;
    std::vector<int> col_index, row_index;
    int interp_step = 16;
    double ulx = 0.0, uly = 0.0;
    // An output grid whose rows are not evenly spaced (map tiles: rows of a
    // geographic grid at the latitudes of Web Mercator rows): row r's y in
    // the grid's system; empty for an even grid (uly + r * ysize).
    std::vector<double> row_y;
    long projcode = 0, zone = 0;
    double params[15] = {};
    long units = 2, datum = 12;
    // The middle of the longitudes (degrees) the grid's system takes; a
    // longitude converted into it is first moved by whole turns to within
    // half a turn of this. A chart's is the middle of its REF longitudes as
    // the dateline mode leaves them (or of its ARC grid), an output's the
    // chart's moved by whole turns to the output's central meridian. NaN:
    // longitudes are taken as they come.
    double lon_centre = std::numeric_limits<double>::quiet_NaN();
    double xsize = 0.0, ysize = 0.0;
    double west = 0.0, east = 0.0, north = 0.0, south = 0.0;
    // The grid fitted from REF pairs and the SK angle, and the least-squares
    // grid over all REF points; the header's grid is the latter when that
    // was asked for (BSB_set_grid_fit) or, by default, chosen because it
    // does better, and when it can be had.
    GridResidual prescribed_residual;
    GridResidual all_refs_residual;
    double all_refs_angle = 0.0;  // degrees
    int all_refs_state = 0;       // 1 fitted, -1 REF points on one line, -2 no usable grid
    GridFit fit_wanted = GridFit::best;
    int grid_fit_all = 0;
    int fit_all_chosen = 0;  // 1: grid_fit_all by the default's choice
    // 0 when the chart has no usable grid (opened by BSB_open_raster);
    // georef_error then says why, in one line (empty when nothing was said).
    int georeferenced = 0;
    std::string georef_error;
    // Output chart: the palette index of the warning stamp.
    int stamp_colour = 1;

    int num_lines() const { return static_cast<int>(lines.size()); }
};

struct BSBimage {
    double ulx = 0.0, uly = 0.0;
    double xres = 0.0, yres = 0.0;
    int height = 0, width = 0;
    int ncolors = 0;
    int color_min = 200;
    int color_max = 0;
    std::vector<unsigned char> red, green, blue;
    BSBhdr* hdr = nullptr;
};

// --- header records (Part of the reader shared by every subsystem) ---------
BSBhdr* bsb_header_new();
void BSBhdr_free(BSBhdr* hdr);
int read_header_lines(BSBhdr* hdr, int max_records);
void add_header_line(BSBhdr* hdr, const std::string& text);
// Record whose first three characters equal key's; nullptr when none.
const std::string* get_key_recordi(const std::vector<std::string>& lines, const char* key,
                                   int* index);
const std::string* get_key_record(const std::vector<std::string>& lines, const char* key);
// Value of the first field beginning with name, joined with count-1 more.
// false when the record has no such field.
bool get_key_valuei(const std::string& record, const char* name, int count, std::string* value,
                    int* pos);
bool get_key_value(const std::string& record, const char* name, int count, std::string* value);
std::string& BSB_strtoupper(std::string& text);
std::string BSB_upper(std::string text);
// The file a chart name stands for: the name, or the name with .kap or .KAP
// added, the first that opens (or that exists but is no regular file, which
// opening then refuses); "" for none.
std::string BSB_chart_file(const std::string& name);
// A chart file opened for reading; a FIFO, device, socket or folder is refused
// without waiting on it. nullptr with *why (when given) saying why.
FILE* BSB_open_chart_file(const std::string& path, std::string* why);
// "a FIFO (named pipe)", "a device", "a folder", ... for a st_mode.
const char* BSB_file_kind(unsigned mode);
// 1 when the name stands for a chart (*resolved: its file); 0 after a line
// on standard error saying why (a file without a VER record is refused
// without one).
int BSB_exist(const std::string& name, std::string* resolved);
// A field's number: its longest leading decimal number (after blanks); 0 when
// it has none. Integers beyond the int range are clamped.
int bsb_read_int(const char* text);
double bsb_read_double(const char* text);

// --- chart catalogues and folders -------------------------------------------
// One chart that an input name stands for, or why an entry could not be had.
struct ChartEntry {
    std::string path;     // the chart file (for a failure, what was looked for)
    std::string failure;  // one line without its end; empty for a chart to read
};
// A catalogue (such as NOAA's NNNNN.BSB) has both VER and CHT records.
bool BSB_is_catalogue(const std::vector<std::string>& lines);
// The panels that the Knn records of a catalogue name by FN, in record order,
// found below the catalogue file's folder (a file name differing only in
// case will do). A record whose panel is missing, or that names none or one
// outside that folder, gives an entry with its failure.
std::vector<ChartEntry> BSB_catalogue_panels(const std::vector<std::string>& lines,
                                             const std::string& catalogue);
// Expands an input name: a folder to every .kap file below it (in any case)
// in name order, a catalogue to its panels, anything else to itself (it may
// still need the .kap that BSB_exist adds).
std::vector<ChartEntry> BSB_expand_input(const std::string& name);

// --- opening and raster access ----------------------------------------------
int BSB_open(const std::string& path, BSBimage* image);
// BSB_open for a look at a chart rather than a conversion: a chart that
// cannot be geo-referenced opens all the same, without a grid.
int BSB_open_raster(const std::string& path, BSBimage* image);
// After a chart is opened: the warning line on out when its row index was
// rebuilt, nothing for a chart cut short (the caller refuses it, and its
// missing index follows from the cut). Returns the lines written.
int BSB_report_index(const BSBhdr* hdr, FILE* out);
// The opening steps after the file is open; without need_grid a chart that
// cannot be geo-referenced stays open (BSB_open_raster).
int UDFinit(BSBimage* image, bool need_grid = true);
int BSB_close(BSBimage* image);
unsigned char* BSB_getnormalrow(int row, unsigned char* buf, BSBimage* image);
unsigned char* get_compressed_row(int row, unsigned char* buf, BSBimage* image);
int BSB_read_whole_file(BSBimage* image);
unsigned char* BSB_get_preread_row(int row, unsigned char* buf, BSBimage* image);
// Decoded rows of an open chart for one conversion, as it first needs them,
// the least recently used dropped. The conversion owns it; it must go
// before the chart is closed.
struct BSBRowCacheDeleter {
    void operator()(BSBRowCache* cache) const;
};
using BSBRowCachePtr = std::unique_ptr<BSBRowCache, BSBRowCacheDeleter>;
// nullptr when the cache cannot be set up.
BSBRowCachePtr BSB_row_cache_new(BSBimage* image);
// Stored row `row` decoded (width + 1 bytes, unset pixels 0), or nullptr
// outside the raster. Rows are decoded as first asked for and kept while
// room lasts; room grows when dropped rows are asked for again, up to the
// whole raster. The pointer holds until the next call. A row may be read up
// to kCachedRowSlack bytes past its end (bytes of no meaning), for loads of
// many pixels at once. Throws std::bad_alloc when the room it grows to
// cannot be had.
constexpr size_t kCachedRowSlack = 32;
const unsigned char* BSB_get_cached_row(int row, BSBRowCache* cache);
// Holds the room to at most `rows` rows (the memory planned for the
// conversion): a band wider than that is decoded again as it is asked for.
void BSB_row_cache_limit(BSBRowCache* cache, int rows);
// The cache's rows: entry r is stored row r's bytes while the cache holds
// it, else null (then BSB_get_cached_row decodes it). The table stays in
// place while the cache lives. A row the table holds stays until a
// BSB_get_cached_row call drops it.
const unsigned char* const* BSB_cached_rows(BSBRowCache* cache);
void BSB_free_image(BSBimage* image);
int BSB_getrow(int row, unsigned char* buf, BSBimage* image);
void BSB_set_skew_state(const int* value);
int BSB_get_skew_state();

// --- skewed charts -------------------------------------------------------------
BSBimage* init_skew(BSBimage* image, double angle_deg);
int rotatexy(int x, int y, int* ox, int* oy, double s, double c);
int rotatedsize(BSBimage* image);
// table rows 0 and 1 hold pixel x and y of n points
double** BSB_rotate_refs(double** table, int n, BSBhdr* hdr);
using BSBRowGetter = unsigned char* (*)(int, unsigned char*, BSBimage*);
int fill_skew_row(unsigned char* buf, int row, BSBimage* image, BSBRowGetter get_row);

// --- geo-referencing -------------------------------------------------------------
int georef_from_header(BSBimage* image);
int set_dateline_action(int mode);
int get_dateline_action();
void BSB_set_LTS(float value);
float BSB_get_LTS();
int init_std_BSB_proj(BSBhdr* hdr, const std::string& name, double pp);
int init_BSB_proj(BSBhdr* hdr, long projcode, long zone, const double params[15], long units);
double deg2pak(double degrees);
double pak2deg(double packed);
// The chart's own projection forward: longitude, latitude in radians to x, y.
using BSBForward = std::function<long(double, double, double*, double*)>;
BSBForward setup_chart_forward(const std::string& name, double pp, BSBhdr* hdr);
// Mean of dP/dp over the pairs more than 100 pixels and 1 unit apart; 1 for
// fewer than two points, 0 when no pair qualifies.
double mean_scale(const double* p, const double* P, int n);
int nearest_ref_to_origin(double** table, int n);
// Grid and projection description from an ARC record: 0 done, 1 no usable
// ARC record (fit from the REF points), -1 refused.
int read_arc_record(BSBimage* image);
// REF records into rows 0..3 (pixel x, pixel y, latitude, longitude), record
// number k in column k-1; 0, or -1 for unusable records, with why (when
// given) saying which.
int read_ref_points(const std::vector<std::string>& lines, std::vector<std::vector<double>>* table,
                    int* n, std::string* why = nullptr);
// The DTM record's offset of the chart's positions, in degrees (0 without
// one): REF and PLY positions less this are on the chart's datum.
void chart_datum_offset(const BSBhdr* hdr, double* dlat, double* dlon);
// Moves longitudes of a chart that spans the date line into one hemisphere
// (mode 0 western, 1 eastern, 2 none); 1 when they were moved.
int apply_dateline(std::vector<double>& lon, int mode);
// Projection code for a projection name this program writes (console,
// window, engine and special-zone names, any case); -1 when none. For a
// special zone *special_index receives its index.
long proj_code_from_name(const std::string& name, long* special_index);

// --- the least-squares grid over all REF points ------------------------------
// The grid the geo-referencing of the charts opened from now on uses.
void BSB_set_grid_fit(GridFit fit);
GridFit BSB_get_grid_fit();
// BSB_set_grid_fit(all) when on, else the default (best).
void BSB_set_fit_all(int on);
int BSB_get_fit_all();
// "best", "all" or "header" (the --fit option's words); false for others.
bool grid_fit_from_name(const std::string& name, GridFit* fit);
// A grid in the form the fit works in: rotated pixel position u = p X + q,
// v = r Y + t, where (u, v) is the stored pixel turned back by angle
// (radians) before the rotated frame's corner offset is taken off.
struct RefGridFit {
    double angle = 0.0;
    double p = 0.0, q = 0.0, r = 0.0, t = 0.0;
};
// Fits stored pixels (x, y) to projected points (X, Y). With angle_free the
// rotation is fitted too, else it stays start_angle. 0 done; -1 the points
// are too few or lie (nearly) on one line for the angle; -2 no usable grid
// (no spread, a mirrored grid, values out of range).
int fit_grid_to_refs(const std::vector<double>& x, const std::vector<double>& y,
                     const std::vector<double>& X, const std::vector<double>& Y,
                     double start_angle, bool angle_free, RefGridFit* fit);
// The grid a header holds, in the fit's form.
RefGridFit grid_of_header(const BSBhdr* hdr);
// For each REF point, the matrix that turns a small projected offset into
// metres east and north on the ground; known false where it cannot be had.
struct RefGround {
    bool known = false;
    double k[4] = {};
};
std::vector<RefGround> ref_ground_scales(const std::vector<double>& lon,
                                         const std::vector<double>& lat,
                                         const std::vector<double>& X, const std::vector<double>& Y,
                                         BSBForward forward);
GridResidual grid_residual(const RefGridFit& grid, const std::vector<double>& x,
                           const std::vector<double>& y, const std::vector<double>& X,
                           const std::vector<double>& Y, const std::vector<RefGround>& ground);
// After a chart is opened for conversion: one line on out when the
// least-squares grid replaced the header's by default, when the grid in use
// misses a REF point by more than 2 pixels, or when the least-squares grid
// was asked for and could not be had. Returns the lines.
int BSB_report_fit(const BSBhdr* hdr, FILE* out);

// --- answers to the output-name questions -------------------------------------
// The console answer stream that output-name questions read from; nullptr in
// windowed mode (counts as not a terminal).
void BSB_set_answer_stream(FILE* answers);
FILE* BSB_answer_stream();
// Whether answers read from stream come from a terminal (prompts are shown
// only then); false for none.
bool BSB_is_terminal(FILE* stream);
// Reads one whitespace-delimited word of at most max_len characters (the rest
// of a longer word stays in the stream); false at the end of the stream.
bool BSB_read_word(FILE* stream, size_t max_len, std::string* word);
