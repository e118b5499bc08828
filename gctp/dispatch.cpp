// Dispatch from a projection code to its initialiser: the spheroid of the
// datum, the packed angles turned into radians, then one `case` per code
// and direction, which stores the transform in the table on success.
//
// A code whose projection is not in this build fails with status
// GCTP_NO_PROJECTION + code (1000-1034, clear of every other engine status).
#include <cstddef>

#include "gctp/gctp.h"

namespace {

// Axes and sphere radius for the datum (sphdz).
struct Figure {
    double a = 0.0;
    double b = 0.0;
    double r = 0.0;
};

[[maybe_unused]] Figure figure_for(long datum, const double* parm) {
    Figure f;
    sphdz(datum, parm, &f.a, &f.b, &f.r);
    return f;
}

// Packed angle parameter idx in radians. On a malformed field the status is
// left in *iflg and the caller must stop before touching the projection.
[[maybe_unused]] bool unpack(const double* parm, int idx, double* rad, long* iflg) {
    double deg = paksz(parm[idx], iflg);
    if (*iflg != 0) return false;
    *rad = deg * 3600.0 * GCTP_S2R;
    return true;
}

// Several packed parameters at once, in order: unpack_all(parm, iflg, {4, 5}, ang).
template <std::size_t N>
[[maybe_unused]] bool unpack_all(const double* parm, long* iflg, const int (&idx)[N], double (&rad)[N]) {
    for (std::size_t i = 0; i < N; ++i)
        if (!unpack(parm, idx[i], &rad[i], iflg)) return false;
    return true;
}

// Stores the transform when the initialiser succeeded.
[[maybe_unused]] void install(GctpTransform table[], long code, GctpTransform fn, long status) {
    if (status == 0) table[code] = fn;
}

// UTM's figure: parameters 0 and 1 hold a position, not axes, so a negative
// datum means Clarke 1866.
[[maybe_unused]] Figure utm_figure(long datum, const double* parm) {
    return figure_for(datum < 0 ? 0 : datum, parm);
}

// UTM zone: the zone argument, or else the zone of the packed longitude in
// parameter 0, southern when the packed latitude in parameter 1 is negative.
[[maybe_unused]] bool utm_zone(long zone, const double* parm, long* iflg, long* out) {
    if (zone != 0) {
        *out = zone;
        return true;
    }
    double lon = paksz(parm[0], iflg);
    if (*iflg != 0) return false;
    *out = calc_utm_zone(lon);
    if (parm[1] < 0.0) *out = -*out;
    return true;
}

// A spherical projection whose initialiser takes R, the packed angles idx
// in order, then the false easting and northing.
template <std::size_t N, typename Init>
void init_sphere(long code, const int (&idx)[N], Init init, GctpTransform fn, long datum,
                 const double* parm, long* iflg, GctpTransform table[]) {
    const Figure f = figure_for(datum, parm);
    double ang[N];
    if (!unpack_all(parm, iflg, idx, ang)) return;
    if constexpr (N == 1)
        *iflg = init(f.r, ang[0], parm[6], parm[7]);
    else
        *iflg = init(f.r, ang[0], ang[1], parm[6], parm[7]);
    install(table, code, fn, *iflg);
}

// A parameter used as a plain whole number (satellite, path, flag); 0 when
// it is no number at all, saturated when out of range.
long whole(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483647.0) return -2147483647;
    return static_cast<long>(v);
}

// Special zone index: the integer part of parameter 0; -1 (refused by the
// special's initialiser) when that is no valid index, NaN included.
long special_index(double p0) {
    return p0 > -1.0 && p0 < GCTP_NUM_SPECIALS ? static_cast<long>(p0) : -1;
}

long not_available(long code, const char* tag) {
    p_error("Projection not available", tag);
    return GCTP_NO_PROJECTION + code;
}

}  // namespace

void for_init(long outsys, [[maybe_unused]] long outzone, [[maybe_unused]] const double* outparm,
              [[maybe_unused]] long outdatum, long* iflg,
              [[maybe_unused]] GctpTransform for_trans[]) {
    *iflg = 0;
    switch (outsys) {
    case GEO:
        break;

    case UTM: {
        const Figure f = utm_figure(outdatum, outparm);
        long zone = 0;
        if (!utm_zone(outzone, outparm, iflg, &zone)) break;
        *iflg = utmforint(f.a, f.b, 0.9996, zone);
        install(for_trans, UTM, utmfor, *iflg);
        break;
    }

    case ALBERS: {
        const Figure f = figure_for(outdatum, outparm);
        double ang[4];
        if (!unpack_all(outparm, iflg, {2, 3, 4, 5}, ang)) break;
        *iflg = alberforint(f.a, f.b, ang[0], ang[1], ang[2], ang[3], outparm[6], outparm[7]);
        install(for_trans, ALBERS, alberfor, *iflg);
        break;
    }

    case LAMCC: {
        const Figure f = figure_for(outdatum, outparm);
        double ang[4];
        if (!unpack_all(outparm, iflg, {2, 3, 4, 5}, ang)) break;
        *iflg = lamccforint(f.a, f.b, ang[0], ang[1], ang[2], ang[3], outparm[6], outparm[7]);
        install(for_trans, LAMCC, lamccfor, *iflg);
        break;
    }

    case MERCAT: {
        const Figure f = figure_for(outdatum, outparm);
        double ang[2];
        if (!unpack_all(outparm, iflg, {4, 5}, ang)) break;
        *iflg = merforint(f.a, f.b, ang[0], ang[1], outparm[6], outparm[7]);
        install(for_trans, MERCAT, merfor, *iflg);
        break;
    }

    case PS: {
        const Figure f = figure_for(outdatum, outparm);
        double ang[2];
        if (!unpack_all(outparm, iflg, {4, 5}, ang)) break;
        *iflg = psforint(f.a, f.b, ang[0], ang[1], outparm[6], outparm[7]);
        install(for_trans, PS, psfor, *iflg);
        break;
    }

    case POLYC: {
        const Figure f = figure_for(outdatum, outparm);
        double ang[2];
        if (!unpack_all(outparm, iflg, {4, 5}, ang)) break;
        *iflg = polyforint(f.a, f.b, ang[0], ang[1], outparm[6], outparm[7]);
        install(for_trans, POLYC, polyfor, *iflg);
        break;
    }

    case TM: {
        const Figure f = figure_for(outdatum, outparm);
        double ang[2];
        if (!unpack_all(outparm, iflg, {4, 5}, ang)) break;
        *iflg = tmforint(f.a, f.b, outparm[2], ang[0], ang[1], outparm[6], outparm[7]);
        install(for_trans, TM, tmfor, *iflg);
        break;
    }

    case SPCS:
        *iflg = stplnforint(outzone, outdatum);
        install(for_trans, SPCS, stplnfor, *iflg);
        break;

    case HOM: {
        const Figure f = figure_for(outdatum, outparm);
        double ang[7];
        if (!unpack_all(outparm, iflg, {3, 4, 5, 8, 9, 10, 11}, ang)) break;
        *iflg = omerforint(f.a, f.b, outparm[2], ang[0], ang[1], ang[2], outparm[6], outparm[7],
                           ang[3], ang[4], ang[5], ang[6], outparm[12] != 0.0);
        install(for_trans, HOM, omerfor, *iflg);
        break;
    }

    case EQUIDC: {
        const Figure f = figure_for(outdatum, outparm);
        double ang[4];
        if (!unpack_all(outparm, iflg, {2, 3, 4, 5}, ang)) break;
        *iflg = eqconforint(f.a, f.b, ang[0], ang[1], ang[2], ang[3], outparm[6], outparm[7],
                             outparm[8] != 0.0);
        install(for_trans, EQUIDC, eqconfor, *iflg);
        break;
    }

    case STEREO:
        init_sphere(STEREO, {4, 5}, sterforint, sterfor, outdatum, outparm, iflg, for_trans);
        break;

    case LAMAZ:
        init_sphere(LAMAZ, {4, 5}, lamazforint, lamazfor, outdatum, outparm, iflg, for_trans);
        break;

    case AZMEQD:
        init_sphere(AZMEQD, {4, 5}, azimforint, azimfor, outdatum, outparm, iflg, for_trans);
        break;

    case GNOMON:
        init_sphere(GNOMON, {4, 5}, gnomforint, gnomfor, outdatum, outparm, iflg, for_trans);
        break;

    case ORTHO:
        init_sphere(ORTHO, {4, 5}, orthforint, orthfor, outdatum, outparm, iflg, for_trans);
        break;

    case GVNSP: {
        const Figure f = figure_for(outdatum, outparm);
        double ang[2];
        if (!unpack_all(outparm, iflg, {4, 5}, ang)) break;
        *iflg = gvnspforint(f.r, outparm[2], ang[0], ang[1], outparm[6], outparm[7]);
        install(for_trans, GVNSP, gvnspfor, *iflg);
        break;
    }

    case SNSOID:
        init_sphere(SNSOID, {4}, sinforint, sinfor, outdatum, outparm, iflg, for_trans);
        break;

    case EQRECT:
        init_sphere(EQRECT, {4, 5}, equiforint, equifor, outdatum, outparm, iflg, for_trans);
        break;

    case MILLER:
        init_sphere(MILLER, {4}, millforint, millfor, outdatum, outparm, iflg, for_trans);
        break;

    case VGRINT:
        init_sphere(VGRINT, {4}, vandgforint, vandgfor, outdatum, outparm, iflg, for_trans);
        break;

    case ROBIN:
        init_sphere(ROBIN, {4}, robforint, robfor, outdatum, outparm, iflg, for_trans);
        break;

    case SOM: {
        // The orbit form (parameter 12 = 0) reads its inclination and node
        // as angles; the Landsat form keeps a path number in parameter 3.
        const Figure f = figure_for(outdatum, outparm);
        const bool orbit = outparm[12] == 0.0;
        double ang[2] = {0.0, 0.0};
        if (orbit && !unpack_all(outparm, iflg, {3, 4}, ang)) break;
        *iflg = somforint(f.a, f.b, whole(outparm[2]), whole(outparm[3]), ang[0], ang[1], outparm[6],
                           outparm[7], outparm[8], whole(outparm[10]), orbit ? 1 : 0);
        install(for_trans, SOM, somfor, *iflg);
        break;
    }

    case ALASKA: {
        const Figure f = figure_for(outdatum, outparm);
        *iflg = alconforint(f.a, f.b, outparm[6], outparm[7]);
        install(for_trans, ALASKA, alconfor, *iflg);
        break;
    }

    case GOOD:
        *iflg = goodforint(figure_for(outdatum, outparm).r);
        install(for_trans, GOOD, goodfor, *iflg);
        break;

    case MOLL:
        init_sphere(MOLL, {4}, molwforint, molwfor, outdatum, outparm, iflg, for_trans);
        break;

    case IMOLL:
        *iflg = imolwforint(figure_for(outdatum, outparm).r);
        install(for_trans, IMOLL, imolwfor, *iflg);
        break;

    case HAMMER:
        init_sphere(HAMMER, {4}, hamforint, hamfor, outdatum, outparm, iflg, for_trans);
        break;

    case WAGIV:
        init_sphere(WAGIV, {4}, wivforint, wivfor, outdatum, outparm, iflg, for_trans);
        break;

    case WAGVII:
        init_sphere(WAGVII, {4}, wviiforint, wviifor, outdatum, outparm, iflg, for_trans);
        break;

    case OBEQA: {
        const Figure f = figure_for(outdatum, outparm);
        double ang[3];
        if (!unpack_all(outparm, iflg, {4, 5, 8}, ang)) break;
        *iflg = obleqforint(f.r, ang[0], ang[1], outparm[2], outparm[3], ang[2], outparm[6], outparm[7]);
        install(for_trans, OBEQA, obleqfor, *iflg);
        break;
    }

    case ISINUS: {
        const Figure f = figure_for(outdatum, outparm);
        double ang[1];
        if (!unpack_all(outparm, iflg, {4}, ang)) break;
        *iflg = isinusforinit(f.r, ang[0], outparm[6], outparm[7], outparm[8], outparm[10]);
        install(for_trans, ISINUS, isinusfor, *iflg);
        break;
    }

    case SPECIALS: {
        // The special's own projection fills its entry; code 32 then shares it.
        long code = 0;
        *iflg = specialforinit(&code, special_index(outparm[0]), for_trans);
        if (*iflg == 0) for_trans[SPECIALS] = for_trans[code];
        break;
    }

    default:
        *iflg = not_available(outsys, "for-init");
        break;
    }
}

void inv_init(long insys, [[maybe_unused]] long inzone, [[maybe_unused]] const double* inparm,
              [[maybe_unused]] long indatum, long* iflg,
              [[maybe_unused]] GctpTransform inv_trans[]) {
    *iflg = 0;
    switch (insys) {
    case GEO:
        break;

    case UTM: {
        const Figure f = utm_figure(indatum, inparm);
        long zone = 0;
        if (!utm_zone(inzone, inparm, iflg, &zone)) break;
        *iflg = utminvint(f.a, f.b, 0.9996, zone);
        install(inv_trans, UTM, utminv, *iflg);
        break;
    }

    case ALBERS: {
        const Figure f = figure_for(indatum, inparm);
        double ang[4];
        if (!unpack_all(inparm, iflg, {2, 3, 4, 5}, ang)) break;
        *iflg = alberinvint(f.a, f.b, ang[0], ang[1], ang[2], ang[3], inparm[6], inparm[7]);
        install(inv_trans, ALBERS, alberinv, *iflg);
        break;
    }

    case LAMCC: {
        const Figure f = figure_for(indatum, inparm);
        double ang[4];
        if (!unpack_all(inparm, iflg, {2, 3, 4, 5}, ang)) break;
        *iflg = lamccinvint(f.a, f.b, ang[0], ang[1], ang[2], ang[3], inparm[6], inparm[7]);
        install(inv_trans, LAMCC, lamccinv, *iflg);
        break;
    }

    case MERCAT: {
        const Figure f = figure_for(indatum, inparm);
        double ang[2];
        if (!unpack_all(inparm, iflg, {4, 5}, ang)) break;
        *iflg = merinvint(f.a, f.b, ang[0], ang[1], inparm[6], inparm[7]);
        install(inv_trans, MERCAT, merinv, *iflg);
        break;
    }

    case PS: {
        const Figure f = figure_for(indatum, inparm);
        double ang[2];
        if (!unpack_all(inparm, iflg, {4, 5}, ang)) break;
        *iflg = psinvint(f.a, f.b, ang[0], ang[1], inparm[6], inparm[7]);
        install(inv_trans, PS, psinv, *iflg);
        break;
    }

    case POLYC: {
        const Figure f = figure_for(indatum, inparm);
        double ang[2];
        if (!unpack_all(inparm, iflg, {4, 5}, ang)) break;
        *iflg = polyinvint(f.a, f.b, ang[0], ang[1], inparm[6], inparm[7]);
        install(inv_trans, POLYC, polyinv, *iflg);
        break;
    }

    case TM: {
        const Figure f = figure_for(indatum, inparm);
        double ang[2];
        if (!unpack_all(inparm, iflg, {4, 5}, ang)) break;
        *iflg = tminvint(f.a, f.b, inparm[2], ang[0], ang[1], inparm[6], inparm[7]);
        install(inv_trans, TM, tminv, *iflg);
        break;
    }

    case SPCS:
        *iflg = stplninvint(inzone, indatum);
        install(inv_trans, SPCS, stplninv, *iflg);
        break;

    case HOM: {
        const Figure f = figure_for(indatum, inparm);
        double ang[7];
        if (!unpack_all(inparm, iflg, {3, 4, 5, 8, 9, 10, 11}, ang)) break;
        *iflg = omerinvint(f.a, f.b, inparm[2], ang[0], ang[1], ang[2], inparm[6], inparm[7],
                           ang[3], ang[4], ang[5], ang[6], inparm[12] != 0.0);
        install(inv_trans, HOM, omerinv, *iflg);
        break;
    }

    case EQUIDC: {
        const Figure f = figure_for(indatum, inparm);
        double ang[4];
        if (!unpack_all(inparm, iflg, {2, 3, 4, 5}, ang)) break;
        *iflg = eqconinvint(f.a, f.b, ang[0], ang[1], ang[2], ang[3], inparm[6], inparm[7],
                             inparm[8] != 0.0);
        install(inv_trans, EQUIDC, eqconinv, *iflg);
        break;
    }

    case STEREO:
        init_sphere(STEREO, {4, 5}, sterinvint, sterinv, indatum, inparm, iflg, inv_trans);
        break;

    case LAMAZ:
        init_sphere(LAMAZ, {4, 5}, lamazinvint, lamazinv, indatum, inparm, iflg, inv_trans);
        break;

    case AZMEQD:
        init_sphere(AZMEQD, {4, 5}, aziminvint, aziminv, indatum, inparm, iflg, inv_trans);
        break;

    case GNOMON:
        init_sphere(GNOMON, {4, 5}, gnominvint, gnominv, indatum, inparm, iflg, inv_trans);
        break;

    case ORTHO:
        init_sphere(ORTHO, {4, 5}, orthinvint, orthinv, indatum, inparm, iflg, inv_trans);
        break;

    case GVNSP: {
        const Figure f = figure_for(indatum, inparm);
        double ang[2];
        if (!unpack_all(inparm, iflg, {4, 5}, ang)) break;
        *iflg = gvnspinvint(f.r, inparm[2], ang[0], ang[1], inparm[6], inparm[7]);
        install(inv_trans, GVNSP, gvnspinv, *iflg);
        break;
    }

    case SNSOID:
        init_sphere(SNSOID, {4}, sininvint, sininv, indatum, inparm, iflg, inv_trans);
        break;

    case EQRECT:
        init_sphere(EQRECT, {4, 5}, equiinvint, equiinv, indatum, inparm, iflg, inv_trans);
        break;

    case MILLER:
        init_sphere(MILLER, {4}, millinvint, millinv, indatum, inparm, iflg, inv_trans);
        break;

    case VGRINT:
        init_sphere(VGRINT, {4}, vandginvint, vandginv, indatum, inparm, iflg, inv_trans);
        break;

    case ROBIN:
        init_sphere(ROBIN, {4}, robinvint, robinv, indatum, inparm, iflg, inv_trans);
        break;

    case SOM: {
        // The orbit form (parameter 12 = 0) reads its inclination and node
        // as angles; the Landsat form keeps a path number in parameter 3.
        const Figure f = figure_for(indatum, inparm);
        const bool orbit = inparm[12] == 0.0;
        double ang[2] = {0.0, 0.0};
        if (orbit && !unpack_all(inparm, iflg, {3, 4}, ang)) break;
        *iflg = sominvint(f.a, f.b, whole(inparm[2]), whole(inparm[3]), ang[0], ang[1], inparm[6],
                           inparm[7], inparm[8], whole(inparm[10]), orbit ? 1 : 0);
        install(inv_trans, SOM, sominv, *iflg);
        break;
    }

    case ALASKA: {
        const Figure f = figure_for(indatum, inparm);
        *iflg = alconinvint(f.a, f.b, inparm[6], inparm[7]);
        install(inv_trans, ALASKA, alconinv, *iflg);
        break;
    }

    case GOOD:
        *iflg = goodinvint(figure_for(indatum, inparm).r);
        install(inv_trans, GOOD, goodinv, *iflg);
        break;

    case MOLL:
        init_sphere(MOLL, {4}, molwinvint, molwinv, indatum, inparm, iflg, inv_trans);
        break;

    case IMOLL:
        *iflg = imolwinvint(figure_for(indatum, inparm).r);
        install(inv_trans, IMOLL, imolwinv, *iflg);
        break;

    case HAMMER:
        init_sphere(HAMMER, {4}, haminvint, haminv, indatum, inparm, iflg, inv_trans);
        break;

    case WAGIV:
        init_sphere(WAGIV, {4}, wivinvint, wivinv, indatum, inparm, iflg, inv_trans);
        break;

    case WAGVII:
        init_sphere(WAGVII, {4}, wviiinvint, wviiinv, indatum, inparm, iflg, inv_trans);
        break;

    case OBEQA: {
        const Figure f = figure_for(indatum, inparm);
        double ang[3];
        if (!unpack_all(inparm, iflg, {4, 5, 8}, ang)) break;
        *iflg = obleqinvint(f.r, ang[0], ang[1], inparm[2], inparm[3], ang[2], inparm[6], inparm[7]);
        install(inv_trans, OBEQA, obleqinv, *iflg);
        break;
    }

    case ISINUS: {
        const Figure f = figure_for(indatum, inparm);
        double ang[1];
        if (!unpack_all(inparm, iflg, {4}, ang)) break;
        *iflg = isinusinvinit(f.r, ang[0], inparm[6], inparm[7], inparm[8], inparm[10]);
        install(inv_trans, ISINUS, isinusinv, *iflg);
        break;
    }

    case SPECIALS: {
        long code = 0;
        *iflg = specialinvinit(&code, special_index(inparm[0]), inv_trans);
        if (*iflg == 0) inv_trans[SPECIALS] = inv_trans[code];
        break;
    }

    default:
        *iflg = not_available(insys, "inv-init");
        break;
    }
}
