// Conversion factors between the engine's unit codes.
#include "gctp/gctp_internal.h"
#include "gctp/projections.h"

namespace {

// Looks up conversion factors, unit names and State Plane units by code. A value in the source
// unit is multiplied by the factor, so code 4 to code 3 multiplies by 3600.
constexpr int kUnits = 6;

// factor[from][to]; 0 marks a pair that cannot be converted.
constexpr double kFactor[kUnits][kUnits] = {
    {1.0, 0.0, 0.0, 206264.8062470963, 57.29577951308231, 0.0},
    {0.0, 1.0, 0.3048006096012192, 0.0, 0.0, 1.000002000004},
    {0.0, 3.280833333333333, 1.0, 0.0, 0.0, 3.280839895013124},
    {4.84813681109536e-06, 0.0, 0.0, 1.0, 0.00027777777777778, 0.0},
    {0.0174532925199433, 0.0, 0.0, 3600.0, 1.0, 0.0},
    {0.0, 0.999998, 0.3048, 0.0, 0.0, 1.0},
};

}  // namespace

long untfz(long inunit, long outunit, double* factor, engine::Messages* messages) {
    if (outunit < 0 || outunit >= kUnits || inunit < 0 || inunit >= kUnits) {
        if (messages) messages->failure("untfz-unit", "Illegal source or target unit code");
        return 5;
    }
    *factor = kFactor[inunit][outunit];
    // The zero is already stored in *factor here, so callers must check the status before using
    // it; an illegal code leaves *factor untouched.
    if (*factor == 0.0) {
        if (messages) messages->failure("untfz-code", "Uncompatable unit codes");
        return 1101;
    }
    return 0;
}

const char* gctp_unit_name(long code) {
    const GctpUnit* unit = gctp_unit(code);
    return unit ? unit->name : "";
}

namespace {

// Legal unit of each state's State Plane zones, indexed by zone / 100.
constexpr long kStplnUnit[] = {
    1, 5, 1, 1, 5, 1, 1, 1, 1, 2, 1, 1, 1, 2, 1, 1, 2, 2, 1, 1, 5, 2, 1, 2, 5, 1, 2,
    2, 2, 1, 1, 1, 5, 2, 1, 5, 2, 2, 5, 2, 1, 1, 5, 2, 2, 1, 2, 1, 2, 2, 1, 2, 2, 2,
};

}  // namespace

long gctp_stpln_unit(long zone) {
    // Zone 407 gives entry 4, which is unit 5. A zone beyond the table yields 0.
    long state = zone / 100;
    if (state < 0 || state >= static_cast<long>(sizeof kStplnUnit / sizeof kStplnUnit[0])) return 0;
    return kStplnUnit[state];
}
