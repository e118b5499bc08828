// One pair of systems set up once and converted point after point: the
// input's inverse, the datum shift, the output's forward, and the units.
#include <algorithm>
#include <cmath>
#include <string>

#include "gctp/engine.h"
#include "gctp/gctp_internal.h"

namespace engine {

// Sets up a conversion between two coordinate systems once and then applies it to points. The
// constructor resolves the units and builds the input's inverse and the output's forward, leaving
// in status_ either zero or the code of the first step that failed. convert() checks that status
// first, then runs its stages in order: input factor, inverse, datum shift, longitude centring,
// forward, output factor. Between the stages a position is longitude and latitude in radians. Of
// the two message sinks, one keeps just the latest line and the other passes each line on with a
// newline.
void LastFailure::failure(std::string_view tag, std::string_view text) {
    std::string line(1, '[');
    line.append(tag).append("] ").append(text);
    text_ = std::move(line);
}

void LastFailure::grid_failure(std::string_view line) { text_ = line; }

void MessagesTo::failure(std::string_view tag, std::string_view text) {
    std::string line(1, '[');
    line.append(tag).append("] ").append(text).append(1, '\n');
    sink_(line);
}

Transformer::Transformer(const System& in, const System& out, const Options& options)
    : wrap_(options.wrap),
      centred_(!std::isnan(options.out_lon_centre)),
      out_lon_centre_(options.out_lon_centre) {
    Messages* m = options.messages;
    if (!gctp_known_code(in.code)) {
        if (m) m->failure("GCTP-INPUT", "Insys is illegal");
        status_ = 1;
        return;
    }
    if (!gctp_known_code(out.code)) {
        if (m) m->failure("GCTP-OUTPUT", "Outsys is illegal");
        status_ = 2;
        return;
    }
    in_unit_ = gctp_resolve_unit(in.code, in.zone, in.datum, in.unit);
    out_unit_ = gctp_resolve_unit(out.code, out.zone, out.datum, out.unit);

    // Input is scaled to radians for a geographic system and to metres for a projected one, so a
    // unit of the wrong kind stops the setup here.
    if (const long s = untfz(in_unit_, in.code == GEO ? RADIAN : METER, &in_factor_, m)) {
        status_ = s;
        return;
    }
    if (in.code != GEO) {
        double parm[GCTP_NPARMS];
        std::copy(in.parm, in.parm + GCTP_NPARMS, parm);
        if (in.code == UTM && !(in.zone == 0 && in.parm[0] != 0.0)) {
            // The factory finds the zone from the packed central meridian.
            parm[0] = (6.0 * static_cast<double>(in.zone) - 183.0) * 1000000.0;
            parm[1] = in.zone < 0 ? -40000000.0 : 40000000.0;
        }
        const Made made =
            make_projection(in.code, in.zone, parm, in.datum, Init{GCTP_INVERSE, m, wrap_});
        if (made.status != 0) {
            status_ = made.status;
            return;
        }
        inverse_ = made.projection;
    }
    shift_ = in.datum != out.datum;
    if (shift_) datum_shift_ = DatumShift(in.datum, out.datum, options.allow_nadcon);
    if (out.code != GEO) {
        if (out.code == UTM && out.zone == 0 && out.parm[0] == 0.0) {
            // gctp() would take the zone of the first point it converts.
            if (m) m->failure("utm-forint", "Illegal zone number");
            status_ = 11;
            return;
        }
        const Made made =
            make_projection(out.code, out.zone, out.parm, out.datum, Init{GCTP_FORWARD, m, wrap_});
        if (made.status != 0) {
            status_ = made.status;
            return;
        }
        forward_ = made.projection;
    }
    if (const long s = untfz(out.code == GEO ? RADIAN : METER, out_unit_, &out_factor_, m)) {
        status_ = s;
        return;
    }
    status_ = 0;
}

// Not vectorised: the projection writes lon and lat one by one, and reading
// them back as one pair stalls on every point.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-slp-vectorize")))
#endif
long Transformer::convert(const double in[2], double out[2], Messages* messages,
                          Scratch* scratch) const {
    // Both inputs are read before out is written, so in and out may be the same array.
    if (status_ != 0) return status_;
    const Call call{wrap_, messages, scratch};
    const double x = in[0] * in_factor_;
    const double y = in[1] * in_factor_;
    double lon = x, lat = y;
    if (inverse_) {
        const long status = inverse_->inverse(x, y, &lon, &lat, call);
        if (status != 0) return status;
    }
    if (shift_) {
        // A failed shift leaves the point as it is.
        double lat_out, lon_out;
        // The shift takes latitude before longitude, the reverse of the projections' order.
        if (datum_shift_.apply(lat, lon, &lat_out, &lon_out, wrap_) == 0) {
            lat = lat_out;
            lon = lon_out;
        }
    }
    // Centring follows the shift, which may itself move or wrap the longitude.
    if (centred_) lon = lon_within_half_turn(lon, out_lon_centre_);
    if (forward_) {
        const long status = forward_->forward(lon, lat, &out[0], &out[1], call);
        if (status != 0) return status;
    } else {
        out[0] = lon;
        out[1] = lat;
    }
    out[0] *= out_factor_;
    out[1] *= out_factor_;
    return 0;
}

// A failing point does not stop the run. The result is the first nonzero status, so points giving
// 0, 93, 95 return 93, and statuses, when given, receives one entry per point. The shared scratch
// lets a projection reuse work from the point before.
long Transformer::convert_many(const double* in, double* out, std::size_t n, long* statuses,
                               Messages* messages) const {
    Scratch scratch;
    long first = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const long status = convert(in + 2 * i, out + 2 * i, messages, &scratch);
        if (statuses) statuses[i] = status;
        if (status != 0 && first == 0) first = status;
    }
    return first;
}

}  // namespace engine
