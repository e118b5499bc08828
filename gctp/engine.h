// The projection engine as objects: a projection made from its catalogue
// row holds its own constants, and a Transformer converts between one pair
// of systems. Both are immutable once made, so one object serves any number
// of threads at once; nothing here keeps state between calls, and nothing
// prints: the engine's words (failures and parameter reports) go to the
// Messages the caller gives.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "datum/datum.h"
#include "gctp/gctp.h"

namespace engine {

// Where the engine's words go. Statuses say what failed; a failure's text
// says it as the engine words it ("[tag] text" in its error report).
class Messages {
public:
    virtual ~Messages() = default;
    virtual void failure(std::string_view tag, std::string_view text) = 0;
    // A failure of the integerized sinusoidal grid, a whole line in that
    // grid library's own words.
    virtual void grid_failure(std::string_view line) = 0;
    // Whether parameter reports are wanted; set-ups skip writing them otherwise.
    virtual bool wants_report() const { return false; }
    // One piece of a parameter report: the terminal's wording and a file's,
    // which differ for a few lines.
    virtual void report(std::string_view /*terminal*/, std::string_view /*file*/) {}
};

// Keeps the last failure's words, for a caller that wants the text of a
// status.
class LastFailure : public Messages {
public:
    void failure(std::string_view tag, std::string_view text) override;
    void grid_failure(std::string_view line) override;
    // "[tag] text" or the grid's line; "" when nothing failed.
    const std::string& text() const { return text_; }
    void clear() { text_.clear(); }

private:
    std::string text_;
};

// Every word of the engine as text to one function: a failure as
// "[tag] text\n", the grid's lines as they are, and, when asked for, the
// parameter report in the terminal's wording.
class MessagesTo : public Messages {
public:
    using Sink = std::function<void(std::string_view text)>;
    explicit MessagesTo(Sink sink, bool with_report = false)
        : sink_(std::move(sink)), with_report_(with_report) {}
    void failure(std::string_view tag, std::string_view text) override;
    void grid_failure(std::string_view line) override { sink_(line); }
    bool wants_report() const override { return with_report_; }
    void report(std::string_view terminal, std::string_view) override { sink_(terminal); }

private:
    Sink sink_;
    bool with_report_;
};

// What successive conversions on one thread may keep between points: the
// Transverse Mercator footpoint of the last northing inverted (the points of
// an output row share it), with what it was computed from. Belongs to one
// thread; never shared.
struct Scratch {
    // Only `valid` starts set: the rest is written before it is read.
    struct Footpoint {
        bool valid = false;
        double y, ml0, inv_k0, inv_a, es;  // computed from
        bool pole;
        double phi, sin_phi, cos_phi, sec_phi, tan_phi;
        double c, cs, t, ts, w, sqrt_w;
    } footpoint;
};

// What a transform gets besides the point: whether longitudes wrap into
// -180..180, where a failure's words go, and the caller's scratch.
struct Call {
    bool wrap = true;
    Messages* messages = nullptr;
    Scratch* scratch = nullptr;

    double adjust_lon(double x) const { return wrap_lon(x, wrap); }
    void failure(const char* tag, std::string_view text) const {
        if (messages) messages->failure(tag, text);
    }
};

// One projection's constants, set up once from its parameters.
class Projection {
public:
    virtual ~Projection() = default;
    Projection(const Projection&) = delete;
    Projection& operator=(const Projection&) = delete;
    long code() const { return code_; }
    // Longitude and latitude in radians to x and y in metres, and back;
    // 0, or the projection's status (the outputs then mean nothing).
    long forward(double lon, double lat, double* x, double* y, const Call& call) const {
        return forward_(*this, lon, lat, x, y, call);
    }
    long inverse(double x, double y, double* lon, double* lat, const Call& call) const {
        return inverse_(*this, x, y, lon, lat, call);
    }

protected:
    // A transform of the projection it is given (a function of the derived
    // type, reached with one load less than a virtual one).
    using Transform = long (*)(const Projection& self, double a, double b, double* c, double* d,
                               const Call& call);
    Projection(long code, Transform forward, Transform inverse)
        : code_(code), forward_(forward), inverse_(inverse) {}

private:
    long code_;
    Transform forward_, inverse_;
};
using ProjectionPtr = std::shared_ptr<const Projection>;

// How a projection is set up: the way it is made for (the words of a
// refused set-up name it, as the engine's forward and inverse initialisers
// each word theirs), where its parameter report and failures go, and the
// longitude wrap.
struct Init {
    GctpDirection way = GCTP_FORWARD;
    Messages* messages = nullptr;
    // The longitude wrap of the conversion, which a few set-ups apply to the
    // longitudes they derive (Hotine's centre line, Space Oblique Mercator's
    // node).
    bool wrap = true;
};

// A projection, or the status that refused it.
struct Made {
    ProjectionPtr projection;  // set exactly when status is 0
    long status = 0;
};

// Projection `code` of a system as the engine sets up one side of a
// conversion: the figure of `datum`, the packed angles of the 15 parameters
// turned into radians, the zone of UTM and State Plane. Geographic (code 0)
// is the identity. UTM zone 0 takes its zone from the packed position in
// parameters 0 and 1.
Made make_projection(long code, long zone, const double parm[GCTP_NPARMS], long datum,
                     const Init& init = {});

// What a projection is computed on: the axes, and the sphere radius of the
// spherical projections.
struct Figure {
    double a = 0.0, b = 0.0, r = 0.0;
};
// Projection `code` on the figure given, the angles among its parameters
// already in radians (the chart reader's way: Mercator, Transverse Mercator,
// Polyconic, Lambert Conformal Conic, Albers and every other code with a
// projection of its own).
Made make_projection_on(long code, const Figure& figure, const double parm[GCTP_NPARMS],
                        const Init& init = {});

// One side of a conversion: a system, the unit of its coordinates and its
// datum, as gctp() takes them.
struct System {
    long code = GEO;
    long zone = 0;
    double parm[GCTP_NPARMS] = {};
    long unit = DEGREE;
    long datum = DATUM_WGS84;
};

struct Options {
    // Longitudes wrap into -180..180. The chart reader's conversions run
    // without, so that a chart across the 180th meridian stays whole.
    bool wrap = true;
    // NAD27 and NAD83 (and the datums taken as NAD83) by the NADCON grids.
    bool allow_nadcon = true;
    // The set-up's parameter report and failure.
    Messages* messages = nullptr;
    // The middle (radians) of the longitudes the output side takes: a
    // longitude more than half a turn from it after the datum shift is moved
    // by whole turns before the output's forward. NaN: as they come.
    double out_lon_centre = std::numeric_limits<double>::quiet_NaN();
};

// Status of a Transformer made without systems.
constexpr long GCTP_NOT_SET_UP = -1001;

// Converts points from one system to another: the input's inverse, the
// datum shift (its method chosen here, once) and the output's forward, with
// the units on both sides. State Plane's zone and its unit code 6 are
// resolved here. What a gctp_new call with the same arguments (and
// out_lon_centre) gives, bit for bit, but for a UTM output of zone 0 without
// a position in parameters 0 and 1, whose zone gctp() takes from the first
// point it converts: that is refused here (status 11), as the inverse of
// such a system is. Copies share their projections.
class Transformer {
public:
    Transformer() = default;  // converts nothing (status() is GCTP_NOT_SET_UP)
    Transformer(const System& in, const System& out, const Options& options = {});

    // 0 when the transformer converts; otherwise the engine's status that
    // stopped the set-up, which every convert() then returns.
    long status() const { return status_; }
    bool ok() const { return status_ == 0; }
    // The units after State Plane's unit code 6 has been resolved.
    long in_unit() const { return in_unit_; }
    long out_unit() const { return out_unit_; }
    bool wrap() const { return wrap_; }
    // Options::out_lon_centre as given.
    double out_lon_centre() const { return out_lon_centre_; }

    // One point, in the input's unit to the output's. 0, or the status of
    // the step that failed; out then holds what gctp() would leave in it.
    // A failed datum shift is no failure: the point goes on unshifted.
    long convert(const double in[2], double out[2], Messages* messages = nullptr,
                 Scratch* scratch = nullptr) const;
    // n points (pairs in in and out), each as convert() gives it; the status
    // of each in statuses when given, and the first failure's returned.
    long convert_many(const double* in, double* out, std::size_t n, long* statuses = nullptr,
                      Messages* messages = nullptr) const;

private:
    long status_ = GCTP_NOT_SET_UP;
    long in_unit_ = DEGREE, out_unit_ = DEGREE;
    double in_factor_ = 1.0, out_factor_ = 1.0;
    bool wrap_ = true;
    bool centred_ = false;
    double out_lon_centre_ = std::numeric_limits<double>::quiet_NaN();
    bool shift_ = false;
    DatumShift datum_shift_;
    ProjectionPtr inverse_, forward_;
};

}  // namespace engine
