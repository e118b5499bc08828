// The projection engine's inside: the dispatch's set-up record, the report
// functions, the series the projections share, the frame every projection
// keeps, each projection's factory, and the engine's older entry points
// (initialisers and transforms over one set-up per projection and
// direction, kept by gctp/legacy.cpp). Only gctp/ and the engine's tests
// include it.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "gctp/engine.h"
#include "gctp/gctp.h"

// What a projection's factory is called with by the dispatch: the figure of
// the datum (sphdz), the 15 parameters with the packed angles the
// projection takes turned into radians, and the caller's arguments as given.
struct GctpSetup {
    double a = 0.0, b = 0.0, r = 0.0;  // axes and sphere radius
    double p[GCTP_NPARMS] = {};
    const double* parm = nullptr;
    long zone = 0;
    long datum = 0;
};

// A packed angle parameter in radians, as the factories take it; paksz's
// status (0, or 1116 for a malformed field) in *status.
double unpack_angle(double packed, long* status, engine::Messages* messages);

// Unit 6 on State Plane is the zone's legal unit on NAD27 (datum 0) or NAD83
// (datum 8); every other unit, and unit 6 elsewhere, stays as given.
inline long gctp_resolve_unit(long sys, long zone, long datum, long unit) {
    if (sys == SPCS && unit == STPLN_TABLE) {
        if (datum == 0) return FEET;
        if (datum == 8) return gctp_stpln_unit(zone);
    }
    return unit;
}

// Forms of gctp.h's helpers that say what fails to the messages given.
long untfz(long inunit, long outunit, double* factor, engine::Messages* messages);
long sphdz(long isph, const double* parm, double* r_major, double* r_minor, double* radius,
           engine::Messages* messages);
double paksz(double ang, long* iflg, engine::Messages* messages);

// ---------------------------------------------------------------------------
// Report output (report.cpp). Each function writes its lines to the messages
// given (nothing when they want no report); the forms without messages write
// them as init_gctp's switches say.
// ---------------------------------------------------------------------------
void p_error(const char* what, const char* where);
void close_file();
// Writes the integerized sinusoidal grid's failure lines on standard error,
// as its handle functions always have; says nothing else.
engine::Messages* gctp_stderr_messages();

void ptitle(engine::Messages* m, const char* name);
void report_title(engine::Messages* m, long code);  // ptitle with the catalogue's title
void radius(engine::Messages* m, double r);
void radius2(engine::Messages* m, double a, double b);
void cenlon(engine::Messages* m, double lon);
void cenlonmer(engine::Messages* m, double lon);
void cenlat(engine::Messages* m, double lat);
void origin(engine::Messages* m, double lat);
void stanparl(engine::Messages* m, double lat1, double lat2);
void stparl1(engine::Messages* m, double lat);
void offsetp(engine::Messages* m, double fe, double fn);
void genrpt(engine::Messages* m, double value, const char* label);
void genrpt_long(engine::Messages* m, long value, const char* label);
void pblank(engine::Messages* m);

void ptitle(const char* name);
void report_title(long code);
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
// The latitude iterations say a failure to the messages given; the forms
// without them as init_gctp's switches say.
double phi1z(double eccent, double qs, long* flag, engine::Messages* messages);
double phi2z(double eccent, double ts, long* flag, engine::Messages* messages);
double phi3z(double ml, double e0, double e1, double e2, double e3, long* flag,
             engine::Messages* messages);
long phi4z(double eccent, double e0, double e1, double e2, double e3, double a, double b, double* c,
           double* phi, engine::Messages* messages);
double phi1z(double eccent, double qs, long* flag);
double phi2z(double eccent, double ts, long* flag);
double phi3z(double ml, double e0, double e1, double e2, double e3, long* flag);
long phi4z(double eccent, double e0, double e1, double e2, double e3, double a, double b,
           double* c, double* phi);

// ---------------------------------------------------------------------------
// Projections. Angles in radians, distances in metres.
// ---------------------------------------------------------------------------
// What every projection keeps of its set-up: the figure, the centre and the
// false origin. Each projection's state record starts with one.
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

// A projection whose constants are one State record and whose transforms
// are two functions of it.
template <typename State, auto Forward, auto Inverse>
class ProjectionOf final : public engine::Projection {
public:
    ProjectionOf(long code, State state)
        : Projection(code, forward_of, inverse_of), k_(std::move(state)) {}

private:
    static long forward_of(const Projection& self, double lon, double lat, double* x, double* y,
                           const engine::Call& call) {
        return Forward(static_cast<const ProjectionOf&>(self).k_, lon, lat, x, y, call);
    }
    static long inverse_of(const Projection& self, double x, double y, double* lon, double* lat,
                           const engine::Call& call) {
        return Inverse(static_cast<const ProjectionOf&>(self).k_, x, y, lon, lat, call);
    }

    State k_;
};

template <auto Forward, auto Inverse, typename State>
engine::ProjectionPtr projection_of(long code, State state) {
    return std::make_shared<const ProjectionOf<State, Forward, Inverse>>(code, std::move(state));
}

// Each projection's factory: sets up its constants from the arguments (as
// the engine's initialiser of that name took them), writes its parameter
// report, and gives the projection in *out; 0 or the status that refused
// the set-up (*out untouched).
using engine::Init;
using engine::ProjectionPtr;
// 1 UTM
long make_utm(const Init& init, ProjectionPtr* out, double r_maj, double r_min, double scale_fact,
              long zone);
// 3 Albers
long make_alber(const Init& init, ProjectionPtr* out, double r_maj, double r_min, double lat1,
                double lat2, double lon0, double lat0, double false_east, double false_north);
// 4 Lambert Conformal Conic
long make_lamcc(const Init& init, ProjectionPtr* out, double r_maj, double r_min, double lat1,
                double lat2, double c_lon, double c_lat, double false_east, double false_north);
// 5 Mercator
long make_mer(const Init& init, ProjectionPtr* out, double r_maj, double r_min, double center_lon,
              double center_lat, double false_east, double false_north);
// 6 Polar Stereographic
long make_ps(const Init& init, ProjectionPtr* out, double r_maj, double r_min, double c_lon,
             double c_lat, double false_east, double false_north);
// 7 Polyconic
long make_poly(const Init& init, ProjectionPtr* out, double r_maj, double r_min, double center_lon,
               double center_lat, double false_east, double false_north);
// 8 Equidistant Conic
long make_eqcon(const Init& init, ProjectionPtr* out, double r_maj, double r_min, double lat1,
                double lat2, double center_lon, double center_lat, double false_east,
                double false_north, long mode);
// 9 Transverse Mercator
long make_tm(const Init& init, ProjectionPtr* out, double r_maj, double r_min, double scale_fact,
             double center_lon, double center_lat, double false_east, double false_north);
// 10 Stereographic
long make_ster(const Init& init, ProjectionPtr* out, double r_maj, double center_lon,
               double center_lat, double false_east, double false_north);
// 11 Lambert Azimuthal Equal Area
long make_lamaz(const Init& init, ProjectionPtr* out, double r, double center_long,
                double center_lat, double false_east, double false_north);
// 12 Azimuthal Equidistant
long make_azim(const Init& init, ProjectionPtr* out, double r_maj, double center_lon,
               double center_lat, double false_east, double false_north);
// 13 Gnomonic
long make_gnom(const Init& init, ProjectionPtr* out, double r, double center_long,
               double center_lat, double false_east, double false_north);
// 14 Orthographic
long make_orth(const Init& init, ProjectionPtr* out, double r_maj, double center_lon,
               double center_lat, double false_east, double false_north);
// 15 General Vertical Near-Side Perspective
long make_gvnsp(const Init& init, ProjectionPtr* out, double r, double h, double center_long,
                double center_lat, double false_east, double false_north);
// 16 Sinusoidal
long make_sin(const Init& init, ProjectionPtr* out, double r, double center_long, double false_east,
              double false_north);
// 17 Equirectangular
long make_equi(const Init& init, ProjectionPtr* out, double r_maj, double center_lon, double lat1,
               double false_east, double false_north);
// 18 Miller
long make_mill(const Init& init, ProjectionPtr* out, double r, double center_long,
               double false_east, double false_north);
// 19 Van der Grinten
long make_vandg(const Init& init, ProjectionPtr* out, double r, double center_long,
                double false_east, double false_north);
// 20 Hotine Oblique Mercator
long make_omer(const Init& init, ProjectionPtr* out, double r_maj, double r_min, double scale_fact,
               double azimuth, double lon_orig, double lat_orig, double false_east,
               double false_north, double lon1, double lat1, double lon2, double lat2, long mode);
// 21 Robinson
long make_rob(const Init& init, ProjectionPtr* out, double r, double center_long, double false_east,
              double false_north);
// 22 Space Oblique Mercator
long make_som(const Init& init, ProjectionPtr* out, double r_major, double r_minor, long satnum,
              long path, double alf_in, double lon, double false_east, double false_north,
              double time, long start1, long flag);
// 23 Alaska Conformal
long make_alcon(const Init& init, ProjectionPtr* out, double r_maj, double r_min, double false_east,
                double false_north);
// 24 Goode's Homolosine
long make_good(const Init& init, ProjectionPtr* out, double r);
// 25 Mollweide
long make_molw(const Init& init, ProjectionPtr* out, double r, double center_long,
               double false_east, double false_north);
// 26 Interrupted Mollweide
long make_imolw(const Init& init, ProjectionPtr* out, double r);
// 27 Hammer
long make_ham(const Init& init, ProjectionPtr* out, double r, double center_long, double false_east,
              double false_north);
// 28 Wagner IV
long make_wiv(const Init& init, ProjectionPtr* out, double r, double center_long, double false_east,
              double false_north);
// 29 Wagner VII
long make_wvii(const Init& init, ProjectionPtr* out, double r, double center_long,
               double false_east, double false_north);
// 30 Oblated Equal Area
long make_obleq(const Init& init, ProjectionPtr* out, double r, double center_long,
                double center_lat, double shape_m, double shape_n, double angle, double false_east,
                double false_north);
// 31 Integerized sinusoidal
long make_isinus(const Init& init, ProjectionPtr* out, double sphere, double lon_cen_mer,
                 double false_east, double false_north, double dzone, double djustify);
// 2 State Plane: the zone of the NAD27 table (datum 0 or 100) or the NAD83
// table (8 or 99) sets up the projection it names.
long make_stpln(const Init& init, ProjectionPtr* out, long zone, long datum);
// State Plane's zone and datum, for a projection make_stpln made; false for
// any other.
bool stpln_zone_of(const engine::Projection& p, long* zone, long* datum);
// The central meridian (radians) of a zone of the tables on a datum State
// Plane takes; false for a Hotine zone or one the tables lack.
bool stpln_zone_centre(long zone, long datum, double* radians);
// 32 Named special zones: the special's own projection, set up through the
// dispatch, under code 32; *code is that projection.
long make_special(const Init& init, ProjectionPtr* out, long index, long* code);
// 33 Web Mercator
long make_webmerc(const Init& init, ProjectionPtr* out, double r_maj, double center_lon,
                  double false_east, double false_north);
// 34 Lambert Azimuthal Equal Area on the ellipsoid
long make_laea(const Init& init, ProjectionPtr* out, double r_maj, double r_min, double center_lon,
               double center_lat, double false_east, double false_north);

// ---------------------------------------------------------------------------
// The integerized sinusoidal grid's handle, beneath the projection of code 31:
// one row band from the pole towards the equator per entry of `row`.
// ---------------------------------------------------------------------------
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
// range, -1 for a bad handle; the frees 0 or -1. Their failures are written
// on standard error.
IsinHandle* Isin_for_init(double sphere, double lon_cen_mer, double false_east, double false_north,
                          long nrow, int ijustify);
IsinHandle* Isin_inv_init(double sphere, double lon_cen_mer, double false_east, double false_north,
                          long nrow, int ijustify);
int Isin_fwd(const IsinHandle* h, double lon, double lat, double* x, double* y);
int Isin_inv(const IsinHandle* h, double x, double y, double* lon, double* lat);
int Isin_for_free(IsinHandle* h);
int Isin_inv_free(IsinHandle* h);

// ---------------------------------------------------------------------------
// The engine's older entry points (gctp/legacy.cpp). Each projection has one
// set-up per direction for the whole process, which its initialiser replaces
// and its transform uses; the engine's conversions through gctp() set up the
// same ones. They take turns: one call at a time, whichever thread it comes
// from. A transform of a direction never set up returns
// GCTP_NO_PROJECTION + code.
// ---------------------------------------------------------------------------
// One direction of a system set up through its catalogue row: the status in
// *iflg, the transform in the table on success.
void for_init(long outsys, long outzone, const double* outparm, long outdatum, long* iflg,
              GctpTransform for_trans[]);
void inv_init(long insys, long inzone, const double* inparm, long indatum, long* iflg,
              GctpTransform inv_trans[]);

#define GCTP_DECLARE_TRANSFORMS(stem)                              \
    long stem##for(double lon, double lat, double* x, double* y);  \
    long stem##inv(double x, double y, double* lon, double* lat);

long utmforint(double r_maj, double r_min, double scale_fact, long zone);
long utminvint(double r_maj, double r_min, double scale_fact, long zone);
GCTP_DECLARE_TRANSFORMS(utm)
long alberforint(double r_maj, double r_min, double lat1, double lat2, double lon0, double lat0,
                 double false_east, double false_north);
long alberinvint(double r_maj, double r_min, double lat1, double lat2, double lon0, double lat0,
                 double false_east, double false_north);
GCTP_DECLARE_TRANSFORMS(alber)
long lamccforint(double r_maj, double r_min, double lat1, double lat2, double c_lon, double c_lat,
                 double false_east, double false_north);
long lamccinvint(double r_maj, double r_min, double lat1, double lat2, double c_lon, double c_lat,
                 double false_east, double false_north);
GCTP_DECLARE_TRANSFORMS(lamcc)
long merforint(double r_maj, double r_min, double center_lon, double center_lat, double false_east,
               double false_north);
long merinvint(double r_maj, double r_min, double center_lon, double center_lat, double false_east,
               double false_north);
GCTP_DECLARE_TRANSFORMS(mer)
long psforint(double r_maj, double r_min, double c_lon, double c_lat, double false_east,
              double false_north);
long psinvint(double r_maj, double r_min, double c_lon, double c_lat, double false_east,
              double false_north);
GCTP_DECLARE_TRANSFORMS(ps)
long polyforint(double r_maj, double r_min, double center_lon, double center_lat,
                double false_east, double false_north);
long polyinvint(double r_maj, double r_min, double center_lon, double center_lat,
                double false_east, double false_north);
GCTP_DECLARE_TRANSFORMS(poly)
long eqconforint(double r_maj, double r_min, double lat1, double lat2, double center_lon,
                 double center_lat, double false_east, double false_north, long mode);
long eqconinvint(double r_maj, double r_min, double lat1, double lat2, double center_lon,
                 double center_lat, double false_east, double false_north, long mode);
GCTP_DECLARE_TRANSFORMS(eqcon)
long tmforint(double r_maj, double r_min, double scale_fact, double center_lon, double center_lat,
              double false_east, double false_north);
long tminvint(double r_maj, double r_min, double scale_fact, double center_lon, double center_lat,
              double false_east, double false_north);
GCTP_DECLARE_TRANSFORMS(tm)
long sterforint(double r_maj, double center_lon, double center_lat, double false_east,
                double false_north);
long sterinvint(double r_maj, double center_lon, double center_lat, double false_east,
                double false_north);
GCTP_DECLARE_TRANSFORMS(ster)
long lamazforint(double r, double center_long, double center_lat, double false_east,
                 double false_north);
long lamazinvint(double r, double center_long, double center_lat, double false_east,
                 double false_north);
GCTP_DECLARE_TRANSFORMS(lamaz)
long azimforint(double r_maj, double center_lon, double center_lat, double false_east,
                double false_north);
long aziminvint(double r_maj, double center_lon, double center_lat, double false_east,
                double false_north);
GCTP_DECLARE_TRANSFORMS(azim)
long gnomforint(double r, double center_long, double center_lat, double false_east,
                double false_north);
long gnominvint(double r, double center_long, double center_lat, double false_east,
                double false_north);
GCTP_DECLARE_TRANSFORMS(gnom)
long orthforint(double r_maj, double center_lon, double center_lat, double false_east,
                double false_north);
long orthinvint(double r_maj, double center_lon, double center_lat, double false_east,
                double false_north);
GCTP_DECLARE_TRANSFORMS(orth)
long gvnspforint(double r, double h, double center_long, double center_lat, double false_east,
                 double false_north);
long gvnspinvint(double r, double h, double center_long, double center_lat, double false_east,
                 double false_north);
GCTP_DECLARE_TRANSFORMS(gvnsp)
long sinforint(double r, double center_long, double false_east, double false_north);
long sininvint(double r, double center_long, double false_east, double false_north);
GCTP_DECLARE_TRANSFORMS(sin)
long equiforint(double r_maj, double center_lon, double lat1, double false_east,
                double false_north);
long equiinvint(double r_maj, double center_lon, double lat1, double false_east,
                double false_north);
GCTP_DECLARE_TRANSFORMS(equi)
long millforint(double r, double center_long, double false_east, double false_north);
long millinvint(double r, double center_long, double false_east, double false_north);
GCTP_DECLARE_TRANSFORMS(mill)
long vandgforint(double r, double center_long, double false_east, double false_north);
long vandginvint(double r, double center_long, double false_east, double false_north);
GCTP_DECLARE_TRANSFORMS(vandg)
long omerforint(double r_maj, double r_min, double scale_fact, double azimuth, double lon_orig,
                double lat_orig, double false_east, double false_north, double lon1, double lat1,
                double lon2, double lat2, long mode);
long omerinvint(double r_maj, double r_min, double scale_fact, double azimuth, double lon_orig,
                double lat_orig, double false_east, double false_north, double lon1, double lat1,
                double lon2, double lat2, long mode);
GCTP_DECLARE_TRANSFORMS(omer)
long robforint(double r, double center_long, double false_east, double false_north);
long robinvint(double r, double center_long, double false_east, double false_north);
GCTP_DECLARE_TRANSFORMS(rob)
long somforint(double r_major, double r_minor, long satnum, long path, double alf_in,
               double lon, double false_east, double false_north, double time, long start1,
               long flag);
long sominvint(double r_major, double r_minor, long satnum, long path, double alf_in,
               double lon, double false_east, double false_north, double time, long start1,
               long flag);
GCTP_DECLARE_TRANSFORMS(som)
long alconforint(double r_maj, double r_min, double false_east, double false_north);
long alconinvint(double r_maj, double r_min, double false_east, double false_north);
GCTP_DECLARE_TRANSFORMS(alcon)
long goodforint(double r);
long goodinvint(double r);
GCTP_DECLARE_TRANSFORMS(good)
long molwforint(double r, double center_long, double false_east, double false_north);
long molwinvint(double r, double center_long, double false_east, double false_north);
GCTP_DECLARE_TRANSFORMS(molw)
long imolwforint(double r);
long imolwinvint(double r);
GCTP_DECLARE_TRANSFORMS(imolw)
long hamforint(double r, double center_long, double false_east, double false_north);
long haminvint(double r, double center_long, double false_east, double false_north);
GCTP_DECLARE_TRANSFORMS(ham)
long wivforint(double r, double center_long, double false_east, double false_north);
long wivinvint(double r, double center_long, double false_east, double false_north);
GCTP_DECLARE_TRANSFORMS(wiv)
long wviiforint(double r, double center_long, double false_east, double false_north);
long wviiinvint(double r, double center_long, double false_east, double false_north);
GCTP_DECLARE_TRANSFORMS(wvii)
long obleqforint(double r, double center_long, double center_lat, double shape_m,
                 double shape_n, double angle, double false_east, double false_north);
long obleqinvint(double r, double center_long, double center_lat, double shape_m,
                 double shape_n, double angle, double false_east, double false_north);
GCTP_DECLARE_TRANSFORMS(obleq)
long isinusforinit(double sphere, double lon_cen_mer, double false_east, double false_north,
                   double dzone, double djustify);
long isinusinvinit(double sphere, double lon_cen_mer, double false_east, double false_north,
                   double dzone, double djustify);
GCTP_DECLARE_TRANSFORMS(isinus)
// A repeat of the zone and datum of the last successful set-up keeps it.
long stplnforint(long zone, long sphere);
long stplninvint(long zone, long sphere);
GCTP_DECLARE_TRANSFORMS(stpln)
long webmercforint(double r_maj, double center_lon, double false_east, double false_north);
long webmercinvint(double r_maj, double center_lon, double false_east, double false_north);
GCTP_DECLARE_TRANSFORMS(webmerc)
long laeaforint(double r_maj, double r_min, double center_lon, double center_lat,
                double false_east, double false_north);
long laeainvint(double r_maj, double r_min, double center_lon, double center_lat,
                double false_east, double false_north);
GCTP_DECLARE_TRANSFORMS(laea)
// The special's own projection set up through for_init or inv_init; *code
// is that projection.
long specialforinit(long* code, long index, GctpTransform for_trans[]);
long specialinvinit(long* code, long index, GctpTransform inv_trans[]);

#undef GCTP_DECLARE_TRANSFORMS

// The identity, code 0's row in the catalogue (dispatch.cpp).
long make_geographic(const GctpSetup& setup, const engine::Init& init, engine::ProjectionPtr* out);
