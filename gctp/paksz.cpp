// Packed degrees-minutes-seconds angles (DDDMMMSSS.SS), their converters and
// the three formats in which the front ends take angles.
#include <cmath>

#include "gctp/gctp_internal.h"

// Splits a packed angle into its fields and returns decimal degrees: 45030015.5 gives 45, 30 and
// 15.5, so 163815.5 / 3600 = 45.5043. A bad field returns -1.0, which is also a legal angle, so
// callers must test *iflg. The flag pointer is required, messages may be null.
double paksz(double ang, long* iflg, engine::Messages* messages) {
    *iflg = 0;
    double s = ang < 0.0 ? -1.0 : 1.0;
    double t = std::fabs(ang);

    double degs = std::trunc(t / 1000000.0);
    // NaN fails here too rather than travelling on as an angle.
    if (!(degs <= 360.0)) {
        if (messages) messages->failure("paksz-deg", "Illegal DMS field");
        *iflg = 1116;
        return -1.0;
    }
    t -= degs * 1000000.0;
    double mins = std::trunc(t / 1000.0);
    // Exactly 60 passes, here and for the seconds, and simply carries over in the final sum.
    if (mins > 60.0) {
        if (messages) messages->failure("paksz-min", "Illegal DMS field");
        *iflg = 1116;
        return -1.0;
    }
    double secs = t - mins * 1000.0;
    if (secs > 60.0) {
        if (messages) messages->failure("paksz-sec", "Illegal DMS field");
        *iflg = 1116;
        return -1.0;
    }
    return s * (degs * 3600.0 + mins * 60.0 + secs) / 3600.0;
}

// Gives radians. After a failure the result is only the converted -1.0, so status must be read
// first.
double unpack_angle(double packed, long* status, engine::Messages* messages) {
    const double deg = paksz(packed, status, messages);
    return deg * 3600.0 * GCTP_S2R;
}

// Regroups DDDMMSS.SS: 453015.5 becomes 45030015.5. The added 0.001 keeps a quotient that rounding
// left just under a whole number from losing a degree or minute.
double pakcz(double pak) {
    double t = std::fabs(pak);
    double degs = std::trunc(t / 10000.0 + 0.001);
    double rest = t - 10000.0 * degs;
    double mins = std::trunc(rest / 100.0 + 0.001);
    double secs = rest - 100.0 * mins;
    double out = 1000000.0 * degs + 1000.0 * mins + secs;
    return pak < 0.0 ? -out : out;
}

// Takes radians; the sign is set aside so that truncation works on the magnitude, then put back.
double pakr2dm(double pak) {
    double d = pak * GCTP_R2D;
    double t = std::fabs(d);
    double degs = std::trunc(t);
    double m = (t - degs) * 60.0;
    double mins = std::trunc(m);
    double secs = (m - mins) * 60.0;
    double out = 1000000.0 * degs + 1000.0 * mins + secs;
    return d < 0.0 ? -out : out;
}

namespace {

const char* const kAngleFormats[] = {"+/-DDDMMMSSS.SSS", "+/-DDDMMSS.SS", "+/-DDD.DDD"};

// Packed angles never come near this; larger values would only reach the
// engine's integer arithmetic as garbage.
constexpr double kPackedLimit = 1.0e10;
constexpr int kIllegalDms = 1116;

}  // namespace

const char* angle_format_name(int mode) {
    return (mode >= 0 && mode <= 2) ? kAngleFormats[mode] : kAngleFormats[0];
}

// Decimal degrees to packed form: 45.5 becomes 45030000.
double pakdec(double degrees) {
    const double a = std::fabs(degrees);
    const double d = std::floor(a);
    const double f = (a - d) * 60.0;
    const double m = std::floor(f);
    const double s = (f - m) * 60.0;
    const double p = d * 1000000.0 + m * 1000.0 + s;
    return degrees < 0.0 ? -p : p;
}

// Rewrites *value in packed form for modes 1 and 2, even if the paksz check then refuses it.
// Returns 0, 1 for decimal degrees outside 180 either way, or 1116.
int check_degrees(double* value, int mode) {
    if (!std::isfinite(*value)) return kIllegalDms;
    if (mode == 1) {
        if (std::fabs(*value) >= kPackedLimit) return kIllegalDms;
        *value = pakcz(*value);
    } else if (mode == 2) {
        if (*value < -180.0 || *value > 180.0) return 1;
        *value = pakdec(*value);
    }
    if (std::fabs(*value) >= kPackedLimit) return kIllegalDms;
    long status = 0;
    // Only the status matters here; the unpacked angle is dropped.
    paksz(*value, &status);
    return static_cast<int>(status);
}
