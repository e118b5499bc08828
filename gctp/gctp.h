// Projection engine: conversion entry points, shared helpers, report output
// and the per-projection initialisers and transforms.
#pragma once

#include <cstdio>
#include <vector>

// ---------------------------------------------------------------------------
// Constants shared by the engine
// ---------------------------------------------------------------------------
constexpr double GCTP_PI = 3.141592653589793238;
constexpr double GCTP_HALF_PI = GCTP_PI * 0.5;
constexpr double GCTP_TWO_PI = GCTP_PI * 2.0;
constexpr double GCTP_EPSLN = 1.0e-10;
constexpr double GCTP_R2D = 57.2957795131;
constexpr double GCTP_D2R = 0.01745329251994328;
constexpr double GCTP_S2R = 4.848136811095359e-06;
constexpr int GCTP_MAXPROJ = 34;  // codes 0..34 in the transform tables
constexpr int GCTP_NPARMS = 15;

// Projection codes.
enum : long {
    GEO = 0, UTM = 1, SPCS = 2, ALBERS = 3, LAMCC = 4, MERCAT = 5, PS = 6,
    POLYC = 7, EQUIDC = 8, TM = 9, STEREO = 10, LAMAZ = 11, AZMEQD = 12,
    GNOMON = 13, ORTHO = 14, GVNSP = 15, SNSOID = 16, EQRECT = 17,
    MILLER = 18, VGRINT = 19, HOM = 20, ROBIN = 21, SOM = 22, ALASKA = 23,
    GOOD = 24, MOLL = 25, IMOLL = 26, HAMMER = 27, WAGIV = 28, WAGVII = 29,
    OBEQA = 30, ISINUS = 31, SPECIALS = 32, USDEF = 99
};

// Unit codes.
enum : long { RADIAN = 0, FEET = 1, METER = 2, SECOND = 3, DEGREE = 4, INT_FEET = 5, STPLN_TABLE = 6 };

using GctpTransform = long (*)(double, double, double*, double*);

// One side of a conversion in record form.
struct GctpPoint {
    double coor[2];
    double parm[GCTP_NPARMS];
    long sys;
    long zone;
    long datum;
    long unit;
};

struct GctpReport {
    long ipr;          // error print mode
    const char* efile; // error file
    long jpr;          // parameter print mode
    const char* pfile; // parameter file
};

// ---------------------------------------------------------------------------
// Entry points
// ---------------------------------------------------------------------------
void gctp(const double* incoor, const long* insys, const long* inzone, const double* inparm,
          long* inunit, const long* indatum, const long* ipr, const char* efile, const long* jpr,
          const char* pfile, double* outcoor, const long* outsys, const long* outzone,
          const double* outparm, long* outunit, const long* outdatum, const char* fn27,
          const char* fn83, long* iflg);

long gctp_new(const double* incoor, const long* insys, const long* inzone, const double* inparm,
              long* inunit, const long* indatum, const long* ipr, const char* efile,
              const long* jpr, const char* pfile, double* outcoor, const long* outdatum,
              const long* outsys, const long* outzone, const double* outparm, long* outunit,
              int allow_nadcon);

long gctp_struct(const GctpPoint* in, GctpPoint* out, const GctpReport* report, int allow_nadcon);

// One pair of systems converted point after point without the entry's
// checks: what gctp_new does for them once nothing is left to set up. Made
// by gctp_prepare after a gctp_new call with the same arguments succeeded,
// and used on the same thread.
struct GctpPrepared {
    bool ready = false;
    const void* engine = nullptr;  // the thread's engine it belongs to
    long insys = 0, outsys = 0, indatum = 0, outdatum = 0;
    int allow_nadcon = 1;
    GctpTransform inv = nullptr, fwd = nullptr;
    double in_factor = 1.0, out_factor = 1.0;
    bool check_in = false, check_out = false;  // sides the entry would check
    long in_code = 0, out_code = 0;            // projection each side's set-up used
    unsigned long in_generation = 0, out_generation = 0;
};
// Fills p; p->ready is false when a gctp_new call with these arguments would
// set something up, change a unit or fail before converting.
void gctp_prepare(GctpPrepared* p, long insys, long inzone, const double* inparm, long inunit,
                  long indatum, long outdatum, long outsys, long outzone, const double* outparm,
                  long outunit, int allow_nadcon);
// Returned by gctp_run_prepared, with outcoor untouched, when the engine was
// set up again since (or p is not ready): convert with gctp_new instead.
constexpr long GCTP_STALE = -1000;
// What gctp_new would leave in outcoor and return for the prepared systems.
long gctp_run_prepared(const GctpPrepared& p, const double* incoor, double* outcoor);

void sgctp_(const double* incoor, const long* insys, const long* inzone, const double* inparm,
            long* inunit, const long* indatum, double* outcoor, const long* outsys,
            const long* outzone, const double* outparm, long* outunit, const long* outdatum,
            long* iflg);

long gctpargv(int ignored, void* list[12]);

long init_gctp(long ipr, long jpr, const char* efile, const char* pfile);

void for_init(long outsys, long outzone, const double* outparm, long outdatum, long* iflg,
              GctpTransform for_trans[]);
void inv_init(long insys, long inzone, const double* inparm, long indatum, long* iflg,
              GctpTransform inv_trans[]);

// What an initialiser is called with: the figure of the datum (sphdz), the
// 15 parameters with the packed angles the projection takes turned into
// radians, and the caller's arguments as given.
struct GctpSetup {
    double a = 0.0, b = 0.0, r = 0.0;  // axes and sphere radius
    double p[GCTP_NPARMS] = {};
    const double* parm = nullptr;
    long zone = 0;
    long datum = 0;
    GctpTransform* table = nullptr;  // the direction's transform table
};

// Status of an initialiser for a code that has no projection in this build
// (GCTP_NO_PROJECTION + code).
constexpr long GCTP_NO_PROJECTION = 1000;

// How often conversions ran each direction's initialisers; lets callers see
// the cache at work.
struct GctpStats {
    unsigned long inverse_inits = 0;
    unsigned long forward_inits = 0;
};
const GctpStats& gctp_stats();

// Each projection half (direction, code) has one state per thread (like the
// cache, the report switches and the longitude wrap: every thread has its own
// engine, so conversions may run on several threads at once), set up by the
// engine and also directly by the chart reader and State Plane. Every
// initialiser bumps its half's generation, so whoever set a half up can tell
// on reuse whether somebody has initialised it since. Codes outside
// 0..GCTP_MAXPROJ are ignored (generation 0).
enum GctpDirection : int { GCTP_FORWARD = 0, GCTP_INVERSE = 1 };
void gctp_note_init(int direction, long code);
unsigned long gctp_init_generation(int direction, long code);

// Projection name for a code (0..32, 99); "" for an unknown code.
const char* gctp_proj_name(long code);

// Hotine Oblique Mercator's two-point form (centre line through two points)
// as its azimuth form gives the same line: the longitude of the centre on the
// latitude of origin and the azimuth there, radians, on the axes given. false
// for points the initialiser refuses or no finite result.
bool gctp_hotine_centre(double r_major, double r_minor, double lat_origin, double lon1,
                        double lat1, double lon2, double lat2, double* lon_centre,
                        double* azimuth);

// State Plane legal unit by state (zone / 100); 0 beyond the table.
long gctp_stpln_unit(long zone);

// ---------------------------------------------------------------------------
// Report output
// ---------------------------------------------------------------------------
void p_error(const char* what, const char* where);
void close_file();
void ptitle(const char* name);
void radius(double r);
void radius2(double a, double b);
void cenlon(double lon);
void cenlonmer(double lon);
void cenlat(double lat);
void origin(double lat);
void stanparl(double lat1, double lat2);
void stparl1(double lat);
void offsetp(double fe, double fn);
void genrpt(double value, const char* label);
void genrpt_long(long value, const char* label);
void pblank();

// ---------------------------------------------------------------------------
// Units, spheroids, packed angles, shared series
// ---------------------------------------------------------------------------
long untfz(long inunit, long outunit, double* factor);
long sphdz(long isph, const double* parm, double* r_major, double* r_minor, double* radius);
double paksz(double ang, long* iflg);
double pakcz(double pak);
double pakr2dm(double pak);
double adjust_lon(double x);
void set_lon_adjust(int flag);
int get_lon_adjust();
double adjust_lon_neg(double d);
int calc_utm_zone(double lon);
const char* gctp_unit_name(long code);  // "" outside 0..5

void gctpsincos(double val, double* sin_val, double* cos_val);
double asinz(double con);
int sign(double x);
double msfnz(double eccent, double sinphi, double cosphi);
double qsfnz(double eccent, double sinphi, double cosphi);
double tsfnz(double eccent, double phi, double sinphi);
double e0fn(double x);
double e1fn(double x);
double e2fn(double x);
double e3fn(double x);
double e4fn(double x);
double mlfn(double e0, double e1, double e2, double e3, double phi);
double phi1z(double eccent, double qs, long* flag);
double phi2z(double eccent, double ts, long* flag);
double phi3z(double ml, double e0, double e1, double e2, double e3, long* flag);
long phi4z(double eccent, double e0, double e1, double e2, double e3, double a, double b,
           double* c, double* phi);

// ---------------------------------------------------------------------------
// Projections: forward initialiser, forward transform, inverse initialiser,
// inverse transform. Angles in radians, distances in metres.
// ---------------------------------------------------------------------------
// What every projection keeps of its set-up: the figure, the centre and the
// false origin. Each direction's state record starts with one.
struct ProjFrame {
    double r_major = 0.0;     // semi-major axis; the radius on a sphere
    double r_minor = 0.0;     // semi-minor axis; the radius again on a sphere
    double lon_center = 0.0;  // central meridian, or longitude of the centre
    double lat_origin = 0.0;  // latitude of origin, of the centre or of true scale
    double false_easting = 0.0;
    double false_northing = 0.0;
};

inline void set_frame(ProjFrame& f, double r_major, double r_minor, double lon_center,
                      double lat_origin, double false_easting, double false_northing) {
    f.r_major = r_major;
    f.r_minor = r_minor;
    f.lon_center = lon_center;
    f.lat_origin = lat_origin;
    f.false_easting = false_easting;
    f.false_northing = false_northing;
}

#define GCTP_DECLARE_TRANSFORMS(stem)                       \
    long stem##for(double lon, double lat, double* x, double* y); \
    long stem##inv(double x, double y, double* lon, double* lat);

// 1 UTM
long utmforint(double r_maj, double r_min, double scale_fact, long zone);
long utminvint(double r_maj, double r_min, double scale_fact, long zone);
GCTP_DECLARE_TRANSFORMS(utm)
// 3 Albers
long alberforint(double r_maj, double r_min, double lat1, double lat2, double lon0, double lat0,
                 double false_east, double false_north);
long alberinvint(double r_maj, double r_min, double lat1, double lat2, double lon0, double lat0,
                 double false_east, double false_north);
GCTP_DECLARE_TRANSFORMS(alber)
// 4 Lambert Conformal Conic
long lamccforint(double r_maj, double r_min, double lat1, double lat2, double c_lon, double c_lat,
                 double false_east, double false_north);
long lamccinvint(double r_maj, double r_min, double lat1, double lat2, double c_lon, double c_lat,
                 double false_east, double false_north);
GCTP_DECLARE_TRANSFORMS(lamcc)
// 5 Mercator
long merforint(double r_maj, double r_min, double center_lon, double center_lat, double false_east,
               double false_north);
long merinvint(double r_maj, double r_min, double center_lon, double center_lat, double false_east,
               double false_north);
GCTP_DECLARE_TRANSFORMS(mer)
// 6 Polar Stereographic
long psforint(double r_maj, double r_min, double c_lon, double c_lat, double false_east,
              double false_north);
long psinvint(double r_maj, double r_min, double c_lon, double c_lat, double false_east,
              double false_north);
GCTP_DECLARE_TRANSFORMS(ps)
// 7 Polyconic
long polyforint(double r_maj, double r_min, double center_lon, double center_lat,
                double false_east, double false_north);
long polyinvint(double r_maj, double r_min, double center_lon, double center_lat,
                double false_east, double false_north);
GCTP_DECLARE_TRANSFORMS(poly)
// 8 Equidistant Conic
long eqconforint(double r_maj, double r_min, double lat1, double lat2, double center_lon,
                 double center_lat, double false_east, double false_north, long mode);
long eqconinvint(double r_maj, double r_min, double lat1, double lat2, double center_lon,
                 double center_lat, double false_east, double false_north, long mode);
GCTP_DECLARE_TRANSFORMS(eqcon)
// 9 Transverse Mercator
long tmforint(double r_maj, double r_min, double scale_fact, double center_lon, double center_lat,
              double false_east, double false_north);
long tminvint(double r_maj, double r_min, double scale_fact, double center_lon, double center_lat,
              double false_east, double false_north);
GCTP_DECLARE_TRANSFORMS(tm)
// 10 Stereographic
long sterforint(double r_maj, double center_lon, double center_lat, double false_east,
                double false_north);
long sterinvint(double r_maj, double center_lon, double center_lat, double false_east,
                double false_north);
GCTP_DECLARE_TRANSFORMS(ster)
// 11 Lambert Azimuthal Equal Area
long lamazforint(double r, double center_long, double center_lat, double false_east,
                 double false_north);
long lamazinvint(double r, double center_long, double center_lat, double false_east,
                 double false_north);
GCTP_DECLARE_TRANSFORMS(lamaz)
// 12 Azimuthal Equidistant
long azimforint(double r_maj, double center_lon, double center_lat, double false_east,
                double false_north);
long aziminvint(double r_maj, double center_lon, double center_lat, double false_east,
                double false_north);
GCTP_DECLARE_TRANSFORMS(azim)
// 13 Gnomonic
long gnomforint(double r, double center_long, double center_lat, double false_east,
                double false_north);
long gnominvint(double r, double center_long, double center_lat, double false_east,
                double false_north);
GCTP_DECLARE_TRANSFORMS(gnom)
// 14 Orthographic
long orthforint(double r_maj, double center_lon, double center_lat, double false_east,
                double false_north);
long orthinvint(double r_maj, double center_lon, double center_lat, double false_east,
                double false_north);
GCTP_DECLARE_TRANSFORMS(orth)
// 15 General Vertical Near-Side Perspective
long gvnspforint(double r, double h, double center_long, double center_lat, double false_east,
                 double false_north);
long gvnspinvint(double r, double h, double center_long, double center_lat, double false_east,
                 double false_north);
GCTP_DECLARE_TRANSFORMS(gvnsp)
// 16 Sinusoidal
long sinforint(double r, double center_long, double false_east, double false_north);
long sininvint(double r, double center_long, double false_east, double false_north);
GCTP_DECLARE_TRANSFORMS(sin)
// 17 Equirectangular
long equiforint(double r_maj, double center_lon, double lat1, double false_east,
                double false_north);
long equiinvint(double r_maj, double center_lon, double lat1, double false_east,
                double false_north);
GCTP_DECLARE_TRANSFORMS(equi)
// 18 Miller
long millforint(double r, double center_long, double false_east, double false_north);
long millinvint(double r, double center_long, double false_east, double false_north);
GCTP_DECLARE_TRANSFORMS(mill)
// 19 Van der Grinten
long vandgforint(double r, double center_long, double false_east, double false_north);
long vandginvint(double r, double center_long, double false_east, double false_north);
GCTP_DECLARE_TRANSFORMS(vandg)
// 20 Hotine Oblique Mercator
long omerforint(double r_maj, double r_min, double scale_fact, double azimuth, double lon_orig,
                double lat_orig, double false_east, double false_north, double lon1, double lat1,
                double lon2, double lat2, long mode);
long omerinvint(double r_maj, double r_min, double scale_fact, double azimuth, double lon_orig,
                double lat_orig, double false_east, double false_north, double lon1, double lat1,
                double lon2, double lat2, long mode);
GCTP_DECLARE_TRANSFORMS(omer)
// 21 Robinson
long robforint(double r, double center_long, double false_east, double false_north);
long robinvint(double r, double center_long, double false_east, double false_north);
GCTP_DECLARE_TRANSFORMS(rob)
// 22 Space Oblique Mercator
long somforint(double r_major, double r_minor, long satnum, long path, double alf_in,
               double lon, double false_east, double false_north, double time, long start1,
               long flag);
long sominvint(double r_major, double r_minor, long satnum, long path, double alf_in,
               double lon, double false_east, double false_north, double time, long start1,
               long flag);
GCTP_DECLARE_TRANSFORMS(som)
// 23 Alaska Conformal
long alconforint(double r_maj, double r_min, double false_east, double false_north);
long alconinvint(double r_maj, double r_min, double false_east, double false_north);
GCTP_DECLARE_TRANSFORMS(alcon)
// 24 Goode's Homolosine
long goodforint(double r);
long goodinvint(double r);
GCTP_DECLARE_TRANSFORMS(good)
// 25 Mollweide
long molwforint(double r, double center_long, double false_east, double false_north);
long molwinvint(double r, double center_long, double false_east, double false_north);
GCTP_DECLARE_TRANSFORMS(molw)
// 26 Interrupted Mollweide
long imolwforint(double r);
long imolwinvint(double r);
GCTP_DECLARE_TRANSFORMS(imolw)
// 27 Hammer
long hamforint(double r, double center_long, double false_east, double false_north);
long haminvint(double r, double center_long, double false_east, double false_north);
GCTP_DECLARE_TRANSFORMS(ham)
// 28 Wagner IV
long wivforint(double r, double center_long, double false_east, double false_north);
long wivinvint(double r, double center_long, double false_east, double false_north);
GCTP_DECLARE_TRANSFORMS(wiv)
// 29 Wagner VII
long wviiforint(double r, double center_long, double false_east, double false_north);
long wviiinvint(double r, double center_long, double false_east, double false_north);
GCTP_DECLARE_TRANSFORMS(wvii)
// 30 Oblated Equal Area
long obleqforint(double r, double center_long, double center_lat, double shape_m,
                 double shape_n, double angle, double false_east, double false_north);
long obleqinvint(double r, double center_long, double center_lat, double shape_m,
                 double shape_n, double angle, double false_east, double false_north);
GCTP_DECLARE_TRANSFORMS(obleq)
// 31 Integerized sinusoidal
long isinusforinit(double sphere, double lon_cen_mer, double false_east, double false_north,
                   double dzone, double djustify);
long isinusinvinit(double sphere, double lon_cen_mer, double false_east, double false_north,
                   double dzone, double djustify);
long isinusfor(double lon, double lat, double* x, double* y);
long isinusinv(double x, double y, double* lon, double* lat);

// The handle beneath isinusfor and isinusinv: one row band from the pole
// towards the equator per entry of `row`.
struct IsinRow {
    long ncol = 0;      // columns in the band
    long icol_cen = 0;  // column of the central meridian
    double ncol_inv = 0.0;
};
struct IsinHandle {
    double false_east = 0.0, false_north = 0.0;
    double sphere = 0.0, sphere_inv = 0.0;
    double ang_size_inv = 0.0;  // rows / pi
    long nrow = 0, nrow_half = 0;
    double lon_cen_mer = 0.0;  // the grid's left edge
    double ref_lon = 0.0;      // central meridian in [-pi, pi)
    int ijustify = 0;
    std::vector<IsinRow> row;
    double col_dist = 0.0, col_dist_inv = 0.0;
    long key = 0;  // 212589603 while valid, 0 once freed
};
// nullptr on failure. The transforms return 0, -2 for a point out of
// range, -1 for a bad handle; the frees 0 or -1.
IsinHandle* Isin_for_init(double sphere, double lon_cen_mer, double false_east,
                          double false_north, long nrow, int ijustify);
IsinHandle* Isin_inv_init(double sphere, double lon_cen_mer, double false_east,
                          double false_north, long nrow, int ijustify);
int Isin_fwd(const IsinHandle* h, double lon, double lat, double* x, double* y);
int Isin_inv(const IsinHandle* h, double x, double y, double* lon, double* lat);
int Isin_for_free(IsinHandle* h);
int Isin_inv_free(IsinHandle* h);

// 2 State Plane
long stplnforint(long zone, long sphere);
long stplninvint(long zone, long sphere);
long stplnfor(double lon, double lat, double* x, double* y);
long stplninv(double x, double y, double* lon, double* lat);

// State Plane zone tables (one record per zone, in table order).
struct StplnRecord {
    char state[32];
    char zone_name[20];
    long proj;        // 1 TM, 2 LCC, 3 Polyconic, 4 Hotine, 0 none on this datum
    char datum_name[8];
    long zone;
    double a;
    double es;
    double p[8];      // angles DDDMMSS.SS, distances metres
};
// nad is 27 or 83; returns the table and its length in *count (nullptr otherwise).
const StplnRecord* stpln_table(int nad, int* count);

// 32 Named special zones
constexpr int GCTP_NUM_SPECIALS = 3;
struct GctpSpecial {
    const char* name;
    long proj;
    long datum;
    double parm[GCTP_NPARMS];
};
const GctpSpecial* gctp_special(long index);  // nullptr outside 0..2
long specialforinit(long* code, long index, GctpTransform for_trans[]);
long specialinvinit(long* code, long index, GctpTransform inv_trans[]);
void list_specials();
void listspecials_();
int check_special(long index);

#undef GCTP_DECLARE_TRANSFORMS
