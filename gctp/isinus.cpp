// Integerized Sinusoidal (code 31): a sinusoidal grid on the sphere whose
// row bands each hold a whole number of equal columns. The state of each
// direction is a heap handle, checked by its key on every use; the engine
// keeps one handle per direction and replaces it on every initialisation.
#include <cmath>
#include <cstdio>
#include <new>

#include "gctp/gctp_internal.h"
#include "gctp/projections.h"

namespace {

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
int handle_error(const Direction& d, const char* function, int code) {
    std::fprintf(stderr, " error (%s/%s) : (%i) %s\n", d.name, function, code, error_text(code));
    return code;
}

// A message of the initialisers and transforms. The forward form has no
// closing parenthesis after the function name.
void report_error(const Direction& d, const char* function, const char* text) {
    if (d.forward)
        std::fprintf(stderr, " error (%s/%s : %s\n", d.name, function, text);
    else
        std::fprintf(stderr, " error (%s/%s) : %s\n", d.name, function, text);
}

IsinHandle* build(const Direction& d, const char* function, double sphere, double lon_cen_mer,
                  double false_east, double false_north, long nrow, int ijustify) {
    if (!(sphere >= kMinRadius) || !(std::fabs(lon_cen_mer) <= GCTP_TWO_PI) || nrow < 2 ||
        nrow > kMaxRows || nrow % 2 != 0 || ijustify < 0 || ijustify > 2) {
        handle_error(d, function, kErrParameter);
        return nullptr;
    }
    IsinHandle* h = new (std::nothrow) IsinHandle;
    if (!h) {
        handle_error(d, function, kErrMemory);
        return nullptr;
    }
    try {
        h->row.resize(static_cast<size_t>(nrow / 2));
    } catch (const std::bad_alloc&) {
        delete h;
        handle_error(d, function, kErrMemory);
        return nullptr;
    }
    h->false_east = false_east;
    h->false_north = false_north;
    h->sphere = sphere;
    h->sphere_inv = 1.0 / sphere;
    h->ang_size_inv = static_cast<double>(nrow) / GCTP_PI;
    h->nrow = nrow;
    h->nrow_half = nrow / 2;
    h->ijustify = ijustify;

    double ref = lon_cen_mer;
    while (ref < -GCTP_PI) ref += GCTP_TWO_PI;
    while (ref >= GCTP_PI) ref -= GCTP_TWO_PI;
    h->ref_lon = ref;
    h->lon_cen_mer = ref - GCTP_PI;
    if (h->lon_cen_mer < -GCTP_PI) h->lon_cen_mer += GCTP_TWO_PI;

    for (long i = 0; i < h->nrow_half; ++i) {
        const double lat =
            (1.0 - (static_cast<double>(i) + 0.5) / static_cast<double>(h->nrow_half)) *
            GCTP_HALF_PI;
        const double c = std::cos(lat);
        long ncol = ijustify == 2 ? 2 * static_cast<long>(static_cast<double>(nrow) * c + 0.5)
                                  : static_cast<long>(2.0 * static_cast<double>(nrow) * c + 0.5);
        if (ncol < 1) ncol = 1;
        IsinRow& r = h->row[static_cast<size_t>(i)];
        r.ncol = ncol;
        r.icol_cen = ijustify == 1 ? (ncol + 1) / 2 : ncol / 2;
        r.ncol_inv = 1.0 / static_cast<double>(ncol);
    }
    h->col_dist = GCTP_TWO_PI * sphere / static_cast<double>(h->row.back().ncol);
    h->col_dist_inv = 1.0 / h->col_dist;
    h->key = kKey;
    return h;
}

// The handle is usable: present and carrying the key.
bool usable(const Direction& d, const char* function, const IsinHandle* h) {
    if (!h) {
        handle_error(d, function, kErrHandle);
        return false;
    }
    if (h->key != kKey) {
        handle_error(d, function, kErrKey);
        return false;
    }
    return true;
}

int release(const Direction& d, const char* function, IsinHandle* h) {
    if (!usable(d, function, h)) return -1;
    h->key = 0;
    delete h;
    return 0;
}

// Row band of a latitude, counted from the nearer pole.
long band(const IsinHandle* h, double lat) {
    long row = static_cast<long>((GCTP_HALF_PI - lat) * h->ang_size_inv);
    if (row >= h->nrow) row = h->nrow - 1;  // the south pole itself
    if (row < 0) row = 0;
    if (row >= h->nrow_half) row = h->nrow - row - 1;
    return row;
}

// The engine's handle for each direction; a worker thread's copy goes with
// the thread.
struct IsinusDirection {
    IsinHandle* handle = nullptr;
    IsinusDirection() = default;
    IsinusDirection(const IsinusDirection&) = delete;
    IsinusDirection& operator=(const IsinusDirection&) = delete;
    ~IsinusDirection() { delete handle; }
};
thread_local IsinusDirection isinus_fwd;
thread_local IsinusDirection isinus_inv;

long isinus_init(const Direction& d, IsinusDirection& state, double sphere, double lon_cen_mer,
                 double false_east, double false_north, double dzone, double djustify) {
    const char* function = d.forward ? "isinusforinit" : "isinusinvinit";
    if (state.handle) {
        const int status = d.forward ? Isin_for_free(state.handle) : Isin_inv_free(state.handle);
        state.handle = nullptr;
        if (status != 0) {
            report_error(
                d, function,
                d.forward ? "bad return from Isin_for_free" : "bad return from Isin_inv_free");
            return -1;
        }
    }
    if (!(sphere > 0.0)) {
        report_error(d, function, "bad parameter; sphere radius invalid");
        return -1;
    }
    if (!(lon_cen_mer >= -GCTP_TWO_PI && lon_cen_mer <= GCTP_TWO_PI)) {
        report_error(d, function, "bad parameter; longitude of central meridian invalid");
        return -1;
    }
    if (!(dzone >= 1.99 && dzone <= 1296000.01)) {
        report_error(d, function, "bad parameter; nzone out of range");
        return -1;
    }
    const long nzone = static_cast<long>(dzone + 0.01);
    if (std::fabs(dzone - static_cast<double>(nzone)) > 0.01) {
        report_error(d, function, "bad parameter; nzone not near an integer value");
        return -1;
    }
    if (nzone % 2 != 0) {
        report_error(d, function, "bad parameter; nzone not multiple of two");
        return -1;
    }
    if (!(djustify >= -0.01 && djustify <= 2.01)) {
        report_error(d, function, "bad parameter; ijustify out of range");
        return -1;
    }
    const int ijustify = static_cast<int>(djustify + 0.01);
    if (std::fabs(djustify - static_cast<double>(ijustify)) > 0.01) {
        report_error(d, function, "bad parameter; ijustify not near an integer value");
        return -1;
    }
    state.handle =
        d.forward ? Isin_for_init(sphere, lon_cen_mer, false_east, false_north, nzone, ijustify)
                  : Isin_inv_init(sphere, lon_cen_mer, false_east, false_north, nzone, ijustify);
    if (!state.handle) {
        if (d.forward)
            report_error(d, "Isin_for_init", "bad return from Isin_for_init");
        else
            report_error(d, "Isin_inv_init", "bad return from Isin_inv_init");
        return -1;
    }
    return 0;
}

}  // namespace

IsinHandle* Isin_for_init(double sphere, double lon_cen_mer, double false_east, double false_north,
                          long nrow, int ijustify) {
    return build(kForward, "Isin_for_init", sphere, lon_cen_mer, false_east, false_north, nrow,
                 ijustify);
}

IsinHandle* Isin_inv_init(double sphere, double lon_cen_mer, double false_east, double false_north,
                          long nrow, int ijustify) {
    return build(kInverse, "Isin_inv_init", sphere, lon_cen_mer, false_east, false_north, nrow,
                 ijustify);
}

int Isin_for_free(IsinHandle* h) {
    return release(kForward, "Isin_for_free", h);
}
int Isin_inv_free(IsinHandle* h) {
    return release(kInverse, "Isin_inv_free", h);
}

int Isin_fwd(const IsinHandle* h, double lon, double lat, double* x, double* y) {
    *x = 0.0;
    *y = 0.0;
    if (!usable(kForward, "Isin_fwd", h)) return -1;
    if (!(lon >= -GCTP_TWO_PI && lon <= GCTP_TWO_PI)) return -2;
    if (!(lat >= -GCTP_HALF_PI && lat <= GCTP_HALF_PI)) return -2;

    *y = lat * h->sphere + h->false_north;
    const IsinRow& r = h->row[static_cast<size_t>(band(h, lat))];
    double f = (lon - h->lon_cen_mer) / GCTP_TWO_PI;
    if (f < 0.0)
        f += 1.0 - std::trunc(f);
    else if (f > 1.0)
        f -= std::trunc(f);
    *x = (static_cast<double>(r.ncol) * f - static_cast<double>(r.icol_cen)) * h->col_dist +
         h->false_east;
    return 0;
}

int Isin_inv(const IsinHandle* h, double x, double y, double* lon, double* lat) {
    *lon = 0.0;
    *lat = 0.0;
    if (!usable(kInverse, "Isin_inv", h)) return -1;

    *lat = (y - h->false_north) * h->sphere_inv;
    if (!(*lat >= -GCTP_HALF_PI && *lat <= GCTP_HALF_PI)) {
        *lat = 0.0;
        return -2;
    }
    const IsinRow& r = h->row[static_cast<size_t>(band(h, *lat))];
    const double f =
        ((x - h->false_east) * h->col_dist_inv + static_cast<double>(r.icol_cen)) * r.ncol_inv;
    if (!(f >= 0.0 && f <= 1.0)) return -2;
    double l = f * GCTP_TWO_PI + h->lon_cen_mer;
    if (l >= GCTP_PI) l -= GCTP_TWO_PI;
    if (l < -GCTP_PI) l += GCTP_TWO_PI;
    *lon = l;
    return 0;
}

long isinusforinit(double sphere, double lon_cen_mer, double false_east, double false_north,
                   double dzone, double djustify) {
    gctp_note_init(GCTP_FORWARD, ISINUS);
    return isinus_init(kForward, isinus_fwd, sphere, lon_cen_mer, false_east, false_north, dzone,
                       djustify);
}

long isinusinvinit(double sphere, double lon_cen_mer, double false_east, double false_north,
                   double dzone, double djustify) {
    gctp_note_init(GCTP_INVERSE, ISINUS);
    return isinus_init(kInverse, isinus_inv, sphere, lon_cen_mer, false_east, false_north, dzone,
                       djustify);
}

long isinusfor(double lon, double lat, double* x, double* y) {
    if (Isin_fwd(isinus_fwd.handle, lon, lat, x, y) != 0) {
        report_error(kForward, "isinusfor", "bad return from Isin_fwd");
        return -1;
    }
    return 0;
}

long isinusinv(double x, double y, double* lon, double* lat) {
    if (Isin_inv(isinus_inv.handle, x, y, lon, lat) != 0) {
        report_error(kInverse, "isinusinv", "bad return from Isin_inv");
        return -1;
    }
    return 0;
}
