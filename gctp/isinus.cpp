// Integerized Sinusoidal (code 31): a sinusoidal grid on the sphere whose
// row bands each hold a whole number of equal columns. The grid's handle,
// checked by its key on every use, is what the projection keeps.
#include <cmath>
#include <new>
#include <string>

#include "gctp/gctp_internal.h"
#include "gctp/projections.h"

namespace {

// Divides the sphere into latitude rows of whole columns and converts between longitude and
// latitude and map metres through that table. build checks the parameters, fills a handle and
// stamps it with the key; the transforms and release refuse a handle without it. The same core
// serves the exported Isin functions, which report to the stderr messages, and the projection made
// by make_isinus, which reports to the caller's messages. Rows are stored for one hemisphere, and
// the other mirrors them.
constexpr long kKey = 212589603;
constexpr long kMaxRows = GCTP_ISINUS_MAX_ROWS;
constexpr double kMinRadius = 1.0e-10;

constexpr int kErrMemory = -3;
constexpr int kErrParameter = -4;
constexpr int kErrHandle = -5;
constexpr int kErrKey = -6;

const char* error_text(int code) {
    switch (code) {
        case kErrMemory:
            return "memory allocation";
        case kErrParameter:
            return "invalid parameter";
        case kErrHandle:
            return "invalid handle";
        case kErrKey:
            return "invalid key";
        default:
            return "";
    }
}

// One direction's messages: its prefix names the transform it serves.
struct Direction {
    const char* name;  // "isinusfor" or "isinusinv"
    bool forward;
};
constexpr Direction kForward{"isinusfor", true};
constexpr Direction kInverse{"isinusinv", false};

// An error of the handle functions, with its code.
int handle_error(engine::Messages* m, const Direction& d, const char* function, int code) {
    // Without a message sink the text is dropped, but the code is still returned.
    if (m)
        m->grid_failure(std::string(" error (") + d.name + "/" + function + ") : (" +
                        std::to_string(code) + ") " + error_text(code) + "\n");
    return code;
}

// A message of the initialisers and transforms. The forward form has no
// closing parenthesis after the function name.
void report_error(engine::Messages* m, const Direction& d, const char* function, const char* text) {
    if (m)
        m->grid_failure(std::string(" error (") + d.name + "/" + function +
                        (d.forward ? " : " : ") : ") + text + "\n");
}

// Returns a handle the caller owns, or null after reporting the reason. The direction affects the
// wording of messages, not the contents of the handle.
IsinHandle* build(engine::Messages* m, const Direction& d, const char* function, double sphere,
                  double lon_cen_mer, double false_east, double false_north, long nrow,
                  int ijustify) {
    // The negated comparisons also reject NaN, which would pass a plain "less than" test. The row
    // count must be even so that the equator falls between two rows and one hemisphere can mirror
    // the other.
    if (!(sphere >= kMinRadius) || !(std::fabs(lon_cen_mer) <= GCTP_TWO_PI) || nrow < 2 ||
        nrow > kMaxRows || nrow % 2 != 0 || ijustify < 0 || ijustify > 2) {
        handle_error(m, d, function, kErrParameter);
        return nullptr;
    }
    IsinHandle* h = new (std::nothrow) IsinHandle;
    if (!h) {
        handle_error(m, d, function, kErrMemory);
        return nullptr;
    }
    // The handle is still a raw pointer here, so a failed resize has to delete it before
    // returning.
    try {
        h->row.resize(static_cast<size_t>(nrow / 2));
    } catch (const std::bad_alloc&) {
        delete h;
        handle_error(m, d, function, kErrMemory);
        return nullptr;
    }
    h->false_east = false_east;
    h->false_north = false_north;
    h->sphere = sphere;
    h->sphere_inv = 1.0 / sphere;
    // Rows per radian of latitude, used by band to turn an angle from the north pole into a row
    // number.
    h->ang_size_inv = static_cast<double>(nrow) / GCTP_PI;
    h->nrow = nrow;
    h->nrow_half = nrow / 2;
    h->ijustify = ijustify;

    // Brings the central meridian into the range from -pi up to but not including pi.
    double ref = lon_cen_mer;
    while (ref < -GCTP_PI) ref += GCTP_TWO_PI;
    while (ref >= GCTP_PI) ref -= GCTP_TWO_PI;
    h->ref_lon = ref;
    // Despite its name, this field holds the meridian opposite the central one, the west edge of
    // the grid from which column fractions are counted. A central meridian of 0 gives -pi.
    h->lon_cen_mer = ref - GCTP_PI;
    if (h->lon_cen_mer < -GCTP_PI) h->lon_cen_mer += GCTP_TWO_PI;

    // Row 0 touches the pole and the last stored row touches the equator; lat is the middle of the
    // row. With nrow = 4 the two rows are centred on 67.5 and 22.5 degrees.
    for (long i = 0; i < h->nrow_half; ++i) {
        const double lat =
            (1.0 - (static_cast<double>(i) + 0.5) / static_cast<double>(h->nrow_half)) *
            GCTP_HALF_PI;
        const double c = std::cos(lat);
        // The column count shrinks with the cosine of latitude and is rounded to a whole number.
        // For nrow = 4 the rows get 3 and 7 columns; with ijustify 2 half the count is rounded and
        // then doubled, giving 4 and 8.
        long ncol = ijustify == 2 ? 2 * static_cast<long>(static_cast<double>(nrow) * c + 0.5)
                                  : static_cast<long>(2.0 * static_cast<double>(nrow) * c + 0.5);
        // Keeps the reciprocal below finite.
        if (ncol < 1) ncol = 1;
        IsinRow& r = h->row[static_cast<size_t>(i)];
        r.ncol = ncol;
        // Number of columns west of x = false_east. It matters for odd counts: 7 columns give 4
        // with ijustify 1 and 3 otherwise.
        r.icol_cen = ijustify == 1 ? (ncol + 1) / 2 : ncol / 2;
        r.ncol_inv = 1.0 / static_cast<double>(ncol);
    }
    // The width of a column in the row next to the equator serves as the width in every row, so
    // rows nearer the poles are shorter on the map because they hold fewer columns.
    h->col_dist = GCTP_TWO_PI * sphere / static_cast<double>(h->row.back().ncol);
    h->col_dist_inv = 1.0 / h->col_dist;
    // Stamped last, when the rows and scales are complete.
    h->key = kKey;
    return h;
}

// The handle is usable: present and carrying the key.
bool usable(engine::Messages* m, const Direction& d, const char* function, const IsinHandle* h) {
    if (!h) {
        handle_error(m, d, function, kErrHandle);
        return false;
    }
    if (h->key != kKey) {
        handle_error(m, d, function, kErrKey);
        return false;
    }
    return true;
}

// Returns 0 when the handle was freed and -1 when it was refused. The key is cleared before the
// memory is given back.
int release(engine::Messages* m, const Direction& d, const char* function, IsinHandle* h) {
    if (!usable(m, d, function, h)) return -1;
    h->key = 0;
    delete h;
    return 0;
}

// Row band of a latitude, counted from the nearer pole.
long band(const IsinHandle* h, double lat) {
    // Latitude is measured down from the north pole. With nrow = 4, latitude -22.5 degrees gives
    // 112.5 / 45 = 2.5, so row 2, which the mirroring below turns into stored row 1.
    long row = static_cast<long>((GCTP_HALF_PI - lat) * h->ang_size_inv);
    if (row >= h->nrow) row = h->nrow - 1;  // the south pole itself
    if (row < 0) row = 0;
    if (row >= h->nrow_half) row = h->nrow - row - 1;
    return row;
}

// Returns 0 on success, -1 for an unusable handle and -2 for an angle out of range or NaN. Both
// outputs are zeroed first, so a refused point leaves zeros.
int forward_point(engine::Messages* m, const IsinHandle* h, double lon, double lat, double* x,
                  double* y) {
    *x = 0.0;
    *y = 0.0;
    if (!usable(m, kForward, "Isin_fwd", h)) return -1;
    if (!(lon >= -GCTP_TWO_PI && lon <= GCTP_TWO_PI)) return -2;
    if (!(lat >= -GCTP_HALF_PI && lat <= GCTP_HALF_PI)) return -2;

    *y = lat * h->sphere + h->false_north;
    const IsinRow& r = h->row[static_cast<size_t>(band(h, lat))];
    // Fraction of the way round the row from its west edge; the central meridian gives 0.5.
    double f = (lon - h->lon_cen_mer) / GCTP_TWO_PI;
    // Wraps the fraction back into 0 to 1 by dropping whole turns: -0.25 becomes 0.75 and 1.25
    // becomes 0.25. Exactly 1 is left alone as the east edge.
    if (f < 0.0)
        f += 1.0 - std::trunc(f);
    else if (f > 1.0)
        f -= std::trunc(f);
    *x = (static_cast<double>(r.ncol) * f - static_cast<double>(r.icol_cen)) * h->col_dist +
         h->false_east;
    return 0;
}

// Undoes forward_point with the same return codes. Latitude has to be found first, because it
// selects the row whose column count scales x.
int inverse_point(engine::Messages* m, const IsinHandle* h, double x, double y, double* lon,
                  double* lat) {
    *lon = 0.0;
    *lat = 0.0;
    if (!usable(m, kInverse, "Isin_inv", h)) return -1;

    *lat = (y - h->false_north) * h->sphere_inv;
    if (!(*lat >= -GCTP_HALF_PI && *lat <= GCTP_HALF_PI)) {
        *lat = 0.0;
        return -2;
    }
    const IsinRow& r = h->row[static_cast<size_t>(band(h, *lat))];
    const double f =
        ((x - h->false_east) * h->col_dist_inv + static_cast<double>(r.icol_cen)) * r.ncol_inv;
    // Beyond the ends of this row there is no place on the sphere. The longitude stays 0 here,
    // while the latitude is already set.
    if (!(f >= 0.0 && f <= 1.0)) return -2;
    double l = f * GCTP_TWO_PI + h->lon_cen_mer;
    // The west edge plus up to a full turn can pass pi, so the sum is brought back to the range
    // from -pi up to pi.
    if (l >= GCTP_PI) l -= GCTP_TWO_PI;
    if (l < -GCTP_PI) l += GCTP_TWO_PI;
    *lon = l;
    return 0;
}

// The projection's handle, freed (its key cleared) with the projection.
struct IsinusState {
    // Shared so that copies of the state use one table, which is freed when the last of them goes.
    std::shared_ptr<const IsinHandle> handle;
};

// The distinct codes of forward_point are folded into -1, with a second message naming this
// transform.
long isinus_for(const IsinusState& k, double lon, double lat, double* x, double* y,
                const engine::Call& call) {
    if (forward_point(call.messages, k.handle.get(), lon, lat, x, y) != 0) {
        report_error(call.messages, kForward, "isinusfor", "bad return from Isin_fwd");
        return -1;
    }
    return 0;
}

long isinus_inv(const IsinusState& k, double x, double y, double* lon, double* lat,
                const engine::Call& call) {
    if (inverse_point(call.messages, k.handle.get(), x, y, lon, lat) != 0) {
        report_error(call.messages, kInverse, "isinusinv", "bad return from Isin_inv");
        return -1;
    }
    return 0;
}

}  // namespace

// The caller owns the handle and gives it back through Isin_for_free.
IsinHandle* Isin_for_init(double sphere, double lon_cen_mer, double false_east, double false_north,
                          long nrow, int ijustify) {
    return build(gctp_stderr_messages(), kForward, "Isin_for_init", sphere, lon_cen_mer, false_east,
                 false_north, nrow, ijustify);
}

IsinHandle* Isin_inv_init(double sphere, double lon_cen_mer, double false_east, double false_north,
                          long nrow, int ijustify) {
    return build(gctp_stderr_messages(), kInverse, "Isin_inv_init", sphere, lon_cen_mer, false_east,
                 false_north, nrow, ijustify);
}

int Isin_for_free(IsinHandle* h) {
    return release(gctp_stderr_messages(), kForward, "Isin_for_free", h);
}
int Isin_inv_free(IsinHandle* h) {
    return release(gctp_stderr_messages(), kInverse, "Isin_inv_free", h);
}

int Isin_fwd(const IsinHandle* h, double lon, double lat, double* x, double* y) {
    return forward_point(gctp_stderr_messages(), h, lon, lat, x, y);
}

int Isin_inv(const IsinHandle* h, double x, double y, double* lon, double* lat) {
    return inverse_point(gctp_stderr_messages(), h, x, y, lon, lat);
}

long make_isinus(const Init& init, ProjectionPtr* out, double sphere, double lon_cen_mer,
                 double false_east, double false_north, double dzone, double djustify) {
    engine::Messages* m = init.messages;
    // The direction selects the wording of setup messages; the projection built below carries both
    // transforms either way.
    const Direction& d = init.way == GCTP_FORWARD ? kForward : kInverse;
    const char* function = d.forward ? "isinusforinit" : "isinusinvinit";
    if (!(sphere > 0.0)) {
        report_error(m, d, function, "bad parameter; sphere radius invalid");
        return -1;
    }
    if (!(lon_cen_mer >= -GCTP_TWO_PI && lon_cen_mer <= GCTP_TWO_PI)) {
        report_error(m, d, function, "bad parameter; longitude of central meridian invalid");
        return -1;
    }
    if (!(dzone >= 1.99 && dzone <= 1296000.01)) {
        report_error(m, d, function, "bad parameter; nzone out of range");
        return -1;
    }
    // The count arrives as a double. The small offset keeps a value such as 359.995 from being cut
    // to 359; it becomes 360, and the next test accepts the difference of 0.005 but would refuse
    // 360.5.
    const long nzone = static_cast<long>(dzone + 0.01);
    if (std::fabs(dzone - static_cast<double>(nzone)) > 0.01) {
        report_error(m, d, function, "bad parameter; nzone not near an integer value");
        return -1;
    }
    if (nzone % 2 != 0) {
        report_error(m, d, function, "bad parameter; nzone not multiple of two");
        return -1;
    }
    if (!(djustify >= -0.01 && djustify <= 2.01)) {
        report_error(m, d, function, "bad parameter; ijustify out of range");
        return -1;
    }
    // Same rounding as for the row count, so 0.995 is taken as 1.
    const int ijustify = static_cast<int>(djustify + 0.01);
    if (std::fabs(djustify - static_cast<double>(ijustify)) > 0.01) {
        report_error(m, d, function, "bad parameter; ijustify not near an integer value");
        return -1;
    }
    const char* builder = d.forward ? "Isin_for_init" : "Isin_inv_init";
    IsinHandle* h =
        build(m, d, builder, sphere, lon_cen_mer, false_east, false_north, nzone, ijustify);
    // build has already reported the cause; this adds the line that names the failed step.
    if (!h) {
        report_error(m, d, builder,
                     d.forward ? "bad return from Isin_for_init" : "bad return from Isin_inv_init");
        return -1;
    }
    IsinusState k;
    // The deleter does what release does, without the checks. The pointer is to const, so the cast
    // is needed to clear the key.
    k.handle = std::shared_ptr<const IsinHandle>(h, [](const IsinHandle* p) {
        IsinHandle* own = const_cast<IsinHandle*>(p);
        own->key = 0;
        delete own;
    });
    *out = projection_of<isinus_for, isinus_inv>(ISINUS, std::move(k));
    return 0;
}
