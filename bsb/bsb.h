// KAP chart reader: header records, opening a chart and decoding its rows,
// geo-referencing and skewed charts. What the rest of the program sees of a
// chart is its RasterSource (bsb/kap_source.h); the reader's own record of
// an open chart is BSBimage, whose KAP header (bsb/kap_header.h) only the
// reader and the KAP writer look into.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "reproject/context.h"
#include "reproject/grid.h"

struct KapHeader;

// How far a grid is from a chart's REF points: the distance between each REF
// pixel and where the grid puts the REF's latitude and longitude.
struct GridResidual {
    int points = 0;  // 0: not known (a chart read through its ARC record)
    double worst_px = 0.0, mean_px = 0.0;
    double worst_m = 0.0, mean_m = 0.0;  // on the ground
};

// The grid fitted from REF pairs and the SK angle, and the least-squares
// grid over all REF points; the chart's grid is the latter when that was
// asked for or, by default, chosen because it does better, and when it can
// be had.
struct GridFitReport {
    GridResidual prescribed_residual;
    GridResidual all_refs_residual;
    double all_refs_angle = 0.0;  // degrees
    int all_refs_state = 0;       // 1 fitted, -1 REF points on one line, -2 no usable grid
    GridFit fit_wanted = GridFit::best;
    int grid_fit_all = 0;
    int fit_all_chosen = 0;  // 1: grid_fit_all by the default's choice
};

// An open chart: its KAP header, raster size, grid and palette.
struct BSBimage {
    double ulx = 0.0, uly = 0.0;
    double xres = 0.0, yres = 0.0;
    int height = 0, width = 0;
    int ncolors = 0;
    int color_min = 200;
    int color_max = 0;
    std::vector<unsigned char> red, green, blue;
    std::vector<bool> given;  // indices the RGB records (and the reader's additions) give
    KapHeader* hdr = nullptr;  // owned; null when closed
    Grid grid;
    GridFitReport fit;
    // 0 when the chart has no usable grid (opened by BSB_open_raster);
    // georef_error then says why, in one line (empty when nothing was said).
    int georeferenced = 0;
    std::string georef_error;
    // The options it was opened with, and where its reads say what they do.
    Context context;
};

// --- header records (the KAP format's, for the reader and the writer) --------
KapHeader* bsb_header_new();
void BSBhdr_free(KapHeader* hdr);
int read_header_lines(KapHeader* hdr, int max_records);
void add_header_line(KapHeader* hdr, const std::string& text);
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
// 1 when the name stands for a chart (*resolved: its file); 0 after an error
// line saying why (a file without a VER record is refused without one).
int BSB_exist(const std::string& name, std::string* resolved, const Context& context);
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
// Opens the chart with the context's options (grid fit, date line, skew,
// Mercator latitude of true scale); its errors go to the context.
int BSB_open(const std::string& path, BSBimage* image, const Context& context);
// BSB_open for a look at a chart rather than a conversion: a chart that
// cannot be geo-referenced opens all the same, without a grid.
int BSB_open_raster(const std::string& path, BSBimage* image, const Context& context);
// After a chart is opened: the warning when its row index was rebuilt,
// nothing for a chart cut short (the caller refuses it, and its missing
// index follows from the cut). Returns the lines said.
int BSB_report_index(const BSBimage& image, const Context& context);
// The opening steps after the file is open; without need_grid a chart that
// cannot be geo-referenced stays open (BSB_open_raster).
int UDFinit(BSBimage* image, const Context& context, bool need_grid = true);
int BSB_close(BSBimage* image);
unsigned char* BSB_getnormalrow(int row, unsigned char* buf, BSBimage* image);
unsigned char* get_compressed_row(int row, unsigned char* buf, BSBimage* image);
// The whole stored raster into memory, saying how far it went; 0, or 1 when
// memory is short.
int BSB_read_whole_file(BSBimage* image);
unsigned char* BSB_get_preread_row(int row, unsigned char* buf, BSBimage* image);
// Stored row `row` decoded into dst (stored width + 1 bytes, unset pixels
// 0), from the file or, for a chart kept coded in memory, from there;
// false outside the raster.
bool BSB_decode_row(BSBimage* image, int row, unsigned char* dst);
void BSB_free_image(BSBimage* image);
// 1 when the free physical memory is more than bytes, else 0.
int chkavailmem(double bytes);
int BSB_getrow(int row, unsigned char* buf, BSBimage* image);

// What the reader's header holds, for its tools.
const std::vector<std::string>& BSB_records(const BSBimage& image);
int BSB_depth(const BSBimage& image);
float BSB_version(const BSBimage& image);
int BSB_ost(const BSBimage& image);
long BSB_index_offset(const BSBimage& image);
// Stored rows whole in the file, and why not all are ("" when they are).
int BSB_rows_whole(const BSBimage& image);
const std::string& BSB_cut_note(const BSBimage& image);

// --- skewed charts -------------------------------------------------------------
BSBimage* init_skew(BSBimage* image, double angle_deg);
int rotatexy(int x, int y, int* ox, int* oy, double s, double c);
int rotatedsize(BSBimage* image);
// table rows 0 and 1 hold pixel x and y of n points
double** BSB_rotate_refs(double** table, int n, const Grid& grid);
using BSBRowGetter = unsigned char* (*)(int, unsigned char*, BSBimage*);
int fill_skew_row(unsigned char* buf, int row, BSBimage* image, BSBRowGetter get_row);

// --- geo-referencing -------------------------------------------------------------
int georef_from_header(BSBimage* image, const ConversionOptions& options);
int init_std_BSB_proj(BSBimage* image, const std::string& name, double pp, float mercator_lts);
int init_BSB_proj(Grid* grid, long projcode, long zone, const double params[15], long units);
double deg2pak(double degrees);
double pak2deg(double packed);
// The chart's own projection forward: longitude, latitude in radians to x, y.
using BSBForward = std::function<long(double, double, double*, double*)>;
BSBForward setup_chart_forward(const std::string& name, double pp, BSBimage* image,
                               float mercator_lts);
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
void chart_datum_offset(const std::vector<std::string>& lines, double* dlat, double* dlon);
// Moves longitudes of a chart that spans the date line into one hemisphere
// (mode 0 western, 1 eastern, 2 none); 1 when they were moved.
int apply_dateline(std::vector<double>& lon, int mode);
// Projection code for a projection name this program writes (console,
// window, engine and special-zone names, any case); -1 when none. For a
// special zone *special_index receives its index.
long proj_code_from_name(const std::string& name, long* special_index);

// --- the least-squares grid over all REF points ------------------------------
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
// The grid a chart holds, in the fit's form.
RefGridFit grid_of_header(const Grid& grid);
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
// After a chart is opened for conversion: one note when the least-squares
// grid replaced the header's by default, when the grid in use misses a REF
// point by more than 2 pixels, or when the least-squares grid was asked for
// and could not be had. Returns the lines said.
int BSB_report_fit(const GridFitReport& fit, const Context& context);
