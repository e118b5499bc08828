// Named special zones (code 32): a projection, a datum and a parameter set
// under one name, set up through the engine's ordinary initialisers.
#include <cstdio>

#include "gctp/gctp_internal.h"

namespace {

// Angles packed DDDMMMSSS.SS, distances metres. Parameters 0 and 1 are not
// read (the datum gives the spheroid).
constexpr GctpSpecial kSpecials[GCTP_NUM_SPECIALS] = {
    {"TEALE_ALBERS", ALBERS, 100,
     {0.0, 0.0, 34000000.0, 40030000.0, -120000000.0, 0.0, 0.0, -4000000.0, 0.0, 0.0, 0.0, 0.0,
      0.0, 0.0, 0.0}},
    {"Michigan_GEOREF", HOM, 99,
     {8.0, 0.0, 0.9996, 337015020.0, -86000000.0, 45018033.0, 2546731.496, -4354009.816, 0.0, 0.0,
      0.0, 0.0, 1.0, 0.0, 0.0}},
    {"Oregon_Lambert", LAMCC, 99,
     {8.0, 0.0, 43000000.0, 45030000.0, -120030000.0, 41045000.0, 400000.0, 0.0, 0.0, 0.0, 0.0,
      0.0, 0.0, 0.0, 0.0}},
};

// The forward initialiser, the inverse initialiser and the listing each read
// their own table; all three hold the records above.
const GctpSpecial* const kForwardSpecials = kSpecials;
const GctpSpecial* const kInverseSpecials = kSpecials;
const GctpSpecial* const kListedSpecials = kSpecials;

}  // namespace

const GctpSpecial* gctp_special(long index) {
    return check_special(index) == 0 ? &kListedSpecials[index] : nullptr;
}

int check_special(long index) { return index >= 0 && index < GCTP_NUM_SPECIALS ? 0 : -1; }

long specialforinit(long* code, long index, GctpTransform for_trans[]) {
    if (check_special(index) != 0) return -1;
    const GctpSpecial& sp = kForwardSpecials[index];
    long status = 0;
    for_init(sp.proj, 62, sp.parm, sp.datum, &status, for_trans);
    *code = sp.proj;
    return status;
}

long specialinvinit(long* code, long index, GctpTransform inv_trans[]) {
    if (check_special(index) != 0) return -1;
    const GctpSpecial& sp = kInverseSpecials[index];
    long status = 0;
    inv_init(sp.proj, 62, sp.parm, sp.datum, &status, inv_trans);
    *code = sp.proj;
    return status;
}

void list_specials() {
    for (int i = 0; i < GCTP_NUM_SPECIALS; ++i) {
        std::printf("%03d %-32.31s", i, kListedSpecials[i].name);
        std::fputs(i % 2 != 0 ? "\n" : " | ", stdout);
    }
}

void listspecials_() { list_specials(); }
