// The projection engine's inside: the dispatch to the initialisers, report
// output, the series the projections share, the frame every projection keeps
// and each projection's initialisers and transforms. Only gctp/ and the
// engine's tests include it.
#pragma once

#include <vector>

#include "gctp/gctp.h"

// One direction of a system set up through its catalogue row (gctp/dispatch.cpp):
// the status in *iflg, the transform in the table on success.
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

// A packed angle parameter in radians, as initialisers take it; paksz's
// status (0, or 1116 for a malformed field) in *status.
double unpack_angle(double packed, long* status);

// Every initialiser bumps its half's generation (see gctp_init_generation).
void gctp_note_init(int direction, long code);

// ---------------------------------------------------------------------------
// Report output
// ---------------------------------------------------------------------------
void p_error(const char* what, const char* where);
void close_file();
void ptitle(const char* name);
void report_title(long code);  // ptitle with the projection's catalogue title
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
// Shared series
// ---------------------------------------------------------------------------
void gctpsincos(double val, double* sin_val, double* cos_val);
double asinz(double con);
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
// The central meridian (radians) of a zone of the tables on a datum State
// Plane takes; false for a Hotine zone or one the tables lack.
bool stpln_zone_centre(long zone, long datum, double* radians);
long stplnforint(long zone, long sphere);
long stplninvint(long zone, long sphere);
long stplnfor(double lon, double lat, double* x, double* y);
long stplninv(double x, double y, double* lon, double* lat);

// 33 Web Mercator
long webmercforint(double r_maj, double center_lon, double false_east, double false_north);
long webmercinvint(double r_maj, double center_lon, double false_east, double false_north);
GCTP_DECLARE_TRANSFORMS(webmerc)
// 34 Lambert Azimuthal Equal Area on the ellipsoid
long laeaforint(double r_maj, double r_min, double center_lon, double center_lat,
                double false_east, double false_north);
long laeainvint(double r_maj, double r_min, double center_lon, double center_lat,
                double false_east, double false_north);
GCTP_DECLARE_TRANSFORMS(laea)

// 32 Named special zones: the special's own projection set up through
// for_init or inv_init; *code is that projection.
long specialforinit(long* code, long index, GctpTransform for_trans[]);
long specialinvinit(long* code, long index, GctpTransform inv_trans[]);

#undef GCTP_DECLARE_TRANSFORMS
