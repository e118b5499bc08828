#include "reproject/engine.h"

#include <cmath>

#include "datum/angles.h"

long engine_convert(const GridSystem& from, long from_datum, const double in[2],
                    const GridSystem& to, long to_datum, double out[2], long print_mode,
                    double out_lon_centre) {
    long insys = from.projcode, inzone = from.zone, inunit = from.units, indatum = from_datum;
    long outsys = to.projcode, outzone = to.zone, outunit = to.units, outdatum = to_datum;
    const double centre = out_lon_centre * GCTP_D2R;
    return gctp_new(in, &insys, &inzone, from.params, &inunit, &indatum, &print_mode, "",
                    &print_mode, "", out, &outdatum, &outsys, &outzone, to.params, &outunit, 1,
                    std::isnan(centre) ? nullptr : &centre);
}

EnginePair::EnginePair(const GridSystem& from, long from_datum, const GridSystem& to,
                       long to_datum, double out_lon_centre)
    : from_(from), to_(to), from_datum_(from_datum), to_datum_(to_datum),
      out_lon_centre_(out_lon_centre) {}

long EnginePair::convert(const double in[2], double out[2]) {
    if (tried_) {
        const long status = gctp_run_prepared(prepared_, in, out);
        if (status != GCTP_STALE) return status;
        return engine_convert(from_, from_datum_, in, to_, to_datum_, out, 3, out_lon_centre_);
    }
    const long status = engine_convert(from_, from_datum_, in, to_, to_datum_, out, 3, out_lon_centre_);
    // The entry's own calls resolve State Plane units on copies; so here.
    const double centre = out_lon_centre_ * GCTP_D2R;
    gctp_prepare(&prepared_, from_.projcode, from_.zone, from_.params, from_.units, from_datum_,
                 to_datum_, to_.projcode, to_.zone, to_.params, to_.units, 1,
                 std::isnan(centre) ? nullptr : &centre);
    tried_ = true;
    return status;
}

GctpTransform engine_forward_setup(long code, double a, double b, double r, const double* params) {
    return gctp_forward_setup(code, a, b, r, params);
}

void engine_quiet() { init_gctp(4, 4, "none", "none"); }

int engine_lon_wrap() { return get_lon_adjust(); }

void engine_set_lon_wrap(int on) { set_lon_adjust(on); }

bool engine_central_longitude(const GridSystem& system, long datum, double* degrees) {
    double radians = 0.0;
    if (!gctp_central_longitude(system.projcode, system.zone, system.params, datum, &radians))
        return false;
    *degrees = radians * GCTP_R2D;
    return true;
}
