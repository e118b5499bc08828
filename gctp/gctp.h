// Projection engine, what its users see: codes, the conversion entry points,
// units, spheroids and packed angles, State Plane tables and the special
// zones. The catalogue of projections is gctp/projections.h; the engine's
// inside (initialisers, transforms, report output) gctp/gctp_internal.h.
#pragma once

#include <memory>

#include "datum/angles.h"

// ---------------------------------------------------------------------------
// Constants shared by the engine
// ---------------------------------------------------------------------------
constexpr int GCTP_MAXPROJ = 34;  // codes 0..34 in the transform tables
constexpr int GCTP_NPARMS = 15;

// Projection codes.
enum : long {
    GEO = 0, UTM = 1, SPCS = 2, ALBERS = 3, LAMCC = 4, MERCAT = 5, PS = 6,
    POLYC = 7, EQUIDC = 8, TM = 9, STEREO = 10, LAMAZ = 11, AZMEQD = 12,
    GNOMON = 13, ORTHO = 14, GVNSP = 15, SNSOID = 16, EQRECT = 17,
    MILLER = 18, VGRINT = 19, HOM = 20, ROBIN = 21, SOM = 22, ALASKA = 23,
    GOOD = 24, MOLL = 25, IMOLL = 26, HAMMER = 27, WAGIV = 28, WAGVII = 29,
    OBEQA = 30, ISINUS = 31, SPECIALS = 32,
    // Beyond GCTP's codes: Web Mercator, and Lambert azimuthal equal area on
    // the ellipsoid (LAMAZ is the sphere's).
    WEBMERC = 33, LAEA = 34,
    USDEF = 99
};
// The engine converts codes 0..GCTP_LAST_CODE, each of them a row of the
// projection catalogue; 99 is a name only.
constexpr long GCTP_LAST_CODE = LAEA;
constexpr bool gctp_known_code(long code) { return code >= 0 && code <= GCTP_LAST_CODE; }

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

// out_lon_centre (radians), when given, is the middle of the longitudes the
// output side takes. The chart reader turns the engine's wrap off, as a
// chart's longitudes may run on past 180 degrees; a longitude that the input
// side gives more than half a turn from that middle is moved by whole turns
// before the output side takes it.
long gctp_new(const double* incoor, const long* insys, const long* inzone, const double* inparm,
              long* inunit, const long* indatum, const long* ipr, const char* efile,
              const long* jpr, const char* pfile, double* outcoor, const long* outdatum,
              const long* outsys, const long* outzone, const double* outparm, long* outunit,
              int allow_nadcon, const double* out_lon_centre = nullptr);

long gctp_struct(const GctpPoint* in, GctpPoint* out, const GctpReport* report, int allow_nadcon);

// One pair of systems converted point after point without the entry's
// checks: what gctp_new does for them once nothing is left to set up. Made
// by gctp_prepare after a gctp_new call with the same arguments succeeded.
// A Transformer (gctp/engine.h) does the same without depending on earlier
// calls.
struct GctpPreparedPair;
struct GctpPrepared {
    bool ready = false;
    std::shared_ptr<const GctpPreparedPair> pair;
};
// Fills p; p->ready is false when a gctp_new call with these arguments would
// set something up, change a unit or fail before converting.
void gctp_prepare(GctpPrepared* p, long insys, long inzone, const double* inparm, long inunit,
                  long indatum, long outdatum, long outsys, long outzone, const double* outparm,
                  long outunit, int allow_nadcon, const double* out_lon_centre = nullptr);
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

// Status of an initialiser for a code that has no projection in this build
// (GCTP_NO_PROJECTION + code).
constexpr long GCTP_NO_PROJECTION = 1000;

// How often the entry points ran each direction's initialisers; lets callers
// see their cache at work.
struct GctpStats {
    unsigned long inverse_inits = 0;
    unsigned long forward_inits = 0;
};
GctpStats gctp_stats();

enum GctpDirection : int { GCTP_FORWARD = 0, GCTP_INVERSE = 1 };

// The longitude wrap of the entry points above and of adjust_lon: on at
// start; the chart reader turns it off (charts across the 180th meridian).
// One switch for the process. A Transformer has its own (Options::wrap).
void set_lon_adjust(int flag);
int get_lon_adjust();
// A longitude in radians brought into -pi..pi while the switch is on.
double adjust_lon(double x);

// Projection name for a code (0..32, 99); "" for an unknown code.
const char* gctp_proj_name(long code);

// Hotine Oblique Mercator's two-point form (centre line through two points)
// as its azimuth form gives the same line: the longitude of the centre on the
// latitude of origin and the azimuth there, radians, on the axes given. false
// for points the initialiser refuses or no finite result.
bool gctp_hotine_centre(double r_major, double r_minor, double lat_origin, double lon1,
                        double lat1, double lon2, double lat2, double* lon_centre,
                        double* azimuth);

// The forward transform of a projection set up directly: on axes a, b
// (sphere radius r) with the 15 parameters' angles already in radians.
// Replaces that projection's forward set-up of the entry points like any
// initialiser; nullptr when the set-up is refused or the code has no
// transform of its own. engine::make_projection_on makes the same projection
// as an object of the caller's.
GctpTransform gctp_forward_setup(long code, double a, double b, double r, const double* parm);

// The longitude (radians) a system centres on: its central meridian or
// central longitude, a UTM or State Plane zone's meridian. False where the
// engine cannot tell one (geographic, Hotine, the interrupted and orbit
// projections, Alaska Conformal, UTM zone 0) or the parameters hold no angle.
bool gctp_central_longitude(long code, long zone, const double* parm, long datum,
                            double* radians);

// State Plane legal unit by state (zone / 100); 0 beyond the table.
long gctp_stpln_unit(long zone);

// ---------------------------------------------------------------------------
// Units, spheroids, packed angles
// ---------------------------------------------------------------------------
long untfz(long inunit, long outunit, double* factor);
long sphdz(long isph, const double* parm, double* r_major, double* r_minor, double* radius);
double paksz(double ang, long* iflg);
double pakcz(double pak);
double pakr2dm(double pak);
// The formats the front ends take angles in, by mode: 0 "+/-DDDMMMSSS.SSS",
// 1 "+/-DDDMMSS.SS", 2 "+/-DDD.DDD".
const char* angle_format_name(int mode);
// Converts *value, typed in the mode's format, to the packed form; 0 when it
// is a valid angle.
int check_degrees(double* value, int mode);
// Decimal degrees packed.
double pakdec(double degrees);
const char* gctp_unit_name(long code);  // "" outside 0..5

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
// The projection code and 15 parameters (angles packed DDDMMMSSS.SS) that
// compute a zone of the tables on its own figure; 0 for a record without a
// projection.
long stpln_zone_system(const StplnRecord& zone, double parm[GCTP_NPARMS]);

// Named special zones (code 32)
constexpr int GCTP_NUM_SPECIALS = 3;
struct GctpSpecial {
    const char* name;
    long proj;
    long datum;
    double parm[GCTP_NPARMS];
};
const GctpSpecial* gctp_special(long index);  // nullptr outside 0..2
void list_specials();
void listspecials_();
int check_special(long index);

