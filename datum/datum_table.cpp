// The datum table: one record per datum code, shifts to WGS 84 (NIMA TR8350.2).
#include "datum/datum.h"

#include <atomic>
#include <cmath>
#include <mutex>

#include "gctp/gctp.h"

namespace {

// code, name, spheroid, da, df, dx, dy, dz, EPSG datum id
constexpr DatumRecord kDatums[DATUM_COUNT] = {
    {0, "Clark_1866", 0, -69.4, -0.37264639, 0.0, 0.0, 0.0, 6008},
    {1, "Clark_1880", 1, -112.145, -0.54750714, 0.0, 0.0, 0.0, 6034},
    {2, "Bessel", 2, 739.845, 0.10037483, 0.0, 0.0, 0.0, 6004},
    {3, "International 1967", 3, -20.5, -0.000855275, 0.0, 0.0, 0.0, 32767},
    {4, "European Mean 1950", 4, -251.0, -0.14192702, -87.0, -98.0, -121.0, 6022},
    {5, "WGS_72", 5, 2.0, 0.0003121057, 0.0, 0.0, 5.0, 6322},
    {6, "Everest", 6, 860.655, 0.28361368, 289.0, 734.0, 257.0, 6015},
    {7, "WGS_66", 7, 0.0, 0.0, 0.0, 0.0, 0.0, 32767},
    {8, "GRS_1980", 8, 0.0, -1.6e-07, 0.0, 0.0, 0.0, 6019},
    {9, "Airy", 9, 573.604, 0.11960023, 375.0, -111.0, 431.0, 6001},
    {10, "Modified_everest", 10, 832.937, 0.28361368, -11.0, 851.0, 5.0, 6018},
    {11, "Modified_Airy", 11, 796.811, 0.11960023, 506.0, -122.0, 611.0, 6002},
    {12, "WGS_84", 12, 0.0, 0.0, 0.0, 0.0, 0.0, 6030},
    {13, "Southeast_Asia", 13, 0.0, 0.0, 0.0, 0.0, 0.0, 32767},
    {14, "Australian National", 14, -23.0, -0.00081204, -134.0, -48.0, 149.0, 6003},
    {15, "AFG", 15, -108.0, 0.00480795, -43.0, -163.0, 45.0, 32767},
    {16, "Wake-Eniwetok_60", 16, -133.0, -0.14192702, 101.0, 52.0, -39.0, 32767},
    {17, "Mercury_1960", 17, 0.0, 0.0, 0.0, 0.0, 0.0, 32767},
    {18, "Modified Mercury 1968", 18, 0.0, 0.0, 0.0, 0.0, 0.0, 32767},
    {19, "sphere", 19, 7140.0, 33.528, 0.0, 0.0, 0.0, 6035},
    {20, "Puerto_Rico", 0, -69.4, -0.37264639, 11.0, 72.0, -101.0, 6008},
    {21, "ARC-1950_mean", 1, -112.145, -0.54750714, -143.0, -90.0, -294.0, 6209},
    {22, "ARC-1960_mean", 1, -112.145, -0.54750714, -160.0, -8.0, -300.0, 6210},
    {23, "Adindan", 1, -112.145, -0.54750714, -166.0, -15.0, 204.0, 6201},
    {24, "Ain_El_Abd_1970", 4, -251.0, -0.14192702, -150.0, -251.0, -2.0, 6204},
    {25, "Alaska/Canada_NAD_27", 0, -69.4, -0.3726439, -9.0, 151.0, 185.0, 6267},
    {26, "Alaska_(NAD-27)", 0, -69.4, -0.3726439, -5.0, 135.0, 172.0, 6267},
    {27, "Anna_1_Astro_1965", 14, -23.0, -0.00081204, -491.0, -22.0, 435.0, 32767},
    {28, "Ascension_Island_58", 4, -251.0, -0.14192702, -207.0, 107.0, 52.0, 32767},
    {29, "Astro_B4_Sor.Atoll", 4, -251.0, -0.14192702, 114.0, -116.0, -333.0, 32767},
    {30, "Astro_Beacon_E", 4, -251.0, -0.14192702, 145.0, 75.0, -272.0, 32767},
    {31, "Astro_Pos_71/4", 4, -251.0, -0.14192702, -320.0, 550.0, -494.0, 32767},
    {32, "Astronomic_Stn._52", 4, -251.0, -0.14192702, 124.0, -234.0, -25.0, 32767},
    {33, "Australian_Geod_1984", 14, -23.0, -0.00081204, -128.5, -53.0, 153.4, 6203},
    {34, "Bahamas_(NAD27)", 0, -69.4, -0.3726439, -4.0, 154.0, 178.0, 6267},
    {35, "Bellevue_(IGN)", 4, -251.0, -0.14192702, -127.0, -769.0, 472.0, 32767},
    {36, "Bermuda_1957", 0, -69.4, -0.3726439, -73.0, 213.0, 296.0, 6216},
    {37, "Bogota_Observatory", 4, -251.0, -0.14192702, 307.0, 304.0, -318.0, 6218},
    {38, "Bukit_Rimpah", 2, 739.845, 0.10037483, -384.0, 664.0, -48.0, 6219},
    {39, "Camp_Area_Astro", 4, -251.0, -0.14192702, -104.0, -129.0, 239.0, 32767},
    {40, "Campo_Inchauspe", 4, -251.0, -0.14192702, -148.0, 136.0, 90.0, 6221},
    {41, "Canada_Mean_(NAD27)", 0, -69.4, -0.3726439, -10.0, 158.0, 187.0, 6267},
    {42, "Canal_Zone_(NAD27)", 0, -69.4, -0.3726439, 0.0, 125.0, 201.0, 6267},
    {43, "Canton_Island_1966", 4, -251.0, -0.14192702, 298.0, -304.0, -375.0, 32767},
    {44, "Cape", 1, -112.145, -0.54750714, -136.0, -108.0, -292.0, 6222},
    {45, "Cape_Canaveral_mean", 0, -69.4, -0.37264639, -2.0, 150.0, 181.0, 32767},
    {46, "Carribean_(NAD27)", 0, -69.4, -0.37264639, -7.0, 152.0, 178.0, 6267},
    {47, "Carthage", 1, -112.145, -0.54750714, -263.0, 6.0, 431.0, 6223},
    {48, "Central_America_(NAD27)", 0, -69.4, -0.37264639, 0.0, 125.0, 194.0, 6267},
    {49, "Chatham_1971", 4, -251.0, -0.14192702, 175.0, -38.0, 113.0, 32767},
    {50, "Chua_Astro", 4, -251.0, -0.14192702, -134.0, 229.0, -29.0, 6224},
    {51, "Corrego_Alegre", 4, -251.0, -0.14192702, -206.0, 172.0, -6.0, 6225},
    {52, "Corrego_Alegre_(Provisional)", 4, -251.0, -0.14192702, -206.0, 172.0, -6.0, 32767},
    {53, "Cuba_(NAD27)", 0, -69.4, -0.37264639, -9.0, 152.0, 178.0, 6267},
    {54, "Cyprus", 4, -251.0, -0.14192702, -104.0, -101.0, -140.0, 32767},
    {55, "DOS_1968", 4, -251.0, -0.14192702, 230.0, -199.0, -752.0, 32767},
    {56, "Djakarta(Batavia)", 2, 739.845, 0.10037483, -377.0, 681.0, -50.0, 6211},
    {57, "Easter_lsland_1967", 4, -251.0, -0.14192702, 211.0, 147.0, 111.0, 32767},
    {58, "Egypt", 4, -251.0, -0.14192702, -130.0, -117.0, -151.0, 32767},
    {59, "European_1950", 4, -251.0, -0.14192702, -87.0, -96.0, -120.0, 6230},
    {60, "European_1950_mean", 4, -251.0, -0.14192702, -87.0, -98.0, -121.0, 6230},
    {61, "European_1979_mean", 4, -251.0, -0.14192702, -86.0, -98.0, -119.0, 6668},
    {62, "Finnish_Nautical_Chart", 4, -251.0, -0.14192702, -78.0, -231.0, -97.0, 32767},
    {63, "GUX_1_Astro", 4, -251.0, -0.14192702, 252.0, -209.0, -751.0, 32767},
    {64, "Gandajika_Base", 4, -251.0, -0.14192702, -133.0, -321.0, 50.0, 32767},
    {65, "Geodetic_Datum_'49", 4, -251.0, -0.14192702, 84.0, -22.0, 209.0, 6272},
    {66, "Ghana", 12, 0.0, 0.0, 0.0, 0.0, 0.0, 6326},
    {67, "Greenland_(NAD27)", 0, -69.4, -0.37264639, 11.0, 114.0, 195.0, 6267},
    {68, "Guam_1963", 0, -69.4, -0.37264639, -100.0, -248.0, 259.0, 6008},
    {69, "Gunung_Segara", 2, 739.845, 0.10037483, -403.0, 684.0, 41.0, 32767},
    {70, "Gunung_Serindung_1962", 12, 0.0, 0.0, 0.0, 0.0, 0.0, 6326},
    {71, "Herat_North", 4, -251.0, -0.14192702, -333.0, -222.0, 114.0, 6255},
    {72, "Hjorsey_1955", 4, -251.0, -0.14192702, -73.0, 46.0, -86.0, 6658},
    {73, "Hong_Kong_1963", 4, -251.0, -0.14192702, -156.0, -271.0, -189.0, 6738},
    {74, "Hu-Tzu-Shan", 4, -251.0, -0.14192702, -634.0, -549.0, -201.0, 6236},
    {75, "ISTS_073_Astro_'69", 4, -251.0, -0.14192702, 208.0, -435.0, -229.0, 32767},
    {76, "Indian", 6, 860.655, 0.28361368, 289.0, 734.0, 257.0, 32767},
    {77, "Iran", 4, -251.0, -0.14192702, -117.0, -132.0, -164.0, 32767},
    {78, "Ireland_1965", 11, 796.811, 0.11960023, 506.0, -122.0, 611.0, 6299},
    {79, "Johnston_Island_'61", 4, -251.0, -0.14192702, 191.0, -77.0, -204.0, 32767},
    {80, "Kandawala", 6, 860.655, 0.28361368, -97.0, 787.0, 86.0, 6244},
    {81, "Kerguelen_Island", 4, -251.0, -0.14192702, 145.0, -187.0, 103.0, 32767},
    {82, "Kertau_'48", 10, 832.937, 0.28361368, -11.0, 851.0, 5.0, 6245},
    {83, "L.C._5_Astro", 0, -69.4, -0.37264639, 42.0, 124.0, 147.0, 32767},
    {84, "La_Reunion", 4, -251.0, -0.14192702, 94.0, -948.0, -1262.0, 32767},
    {85, "Liberia_1964", 1, -112.145, -0.54750714, -90.0, 40.0, 88.0, 6251},
    {86, "Luzon", 0, -69.4, -0.37264639, -133.0, -77.0, -51.0, 6253},
    {87, "Mahe_1971", 1, -112.145, -0.54750714, 41.0, -220.0, -134.0, 6256},
    {88, "Marco_Astro", 4, -251.0, -0.14192702, -289.0, -124.0, 60.0, 32767},
    {89, "Masirah_Is._(Nahrwan)", 1, -112.145, -0.54750714, -247.0, -148.0, 369.0, 32767},
    {90, "Massawa", 2, 739.845, 0.10037483, 639.0, 405.0, 60.0, 6262},
    {91, "Merchich", 1, -112.145, -0.54750714, 31.0, 146.0, 47.0, 6261},
    {92, "Mexico_(NAD27)", 0, -69.4, -0.37264639, -12.0, 130.0, 190.0, 6267},
    {93, "Midway_Astro_'61", 4, -251.0, -0.14192702, 912.0, -58.0, 1227.0, 32767},
    {94, "Mindanao", 0, -69.4, -0.37264639, -133.0, -79.0, -72.0, 32767},
    {95, "Minna", 1, -112.145, -0.54750714, -92.0, -93.0, 122.0, 6263},
    {96, "Montjong_Lowe", 12, 0.0, 0.0, 0.0, 0.0, 0.0, 6326},
    {97, "Nahrwan", 1, -112.145, -0.54750714, -231.0, -196.0, 482.0, 32767},
    {98, "Naparima_BWI", 4, -251.0, -0.14192702, -2.0, 374.0, 172.0, 32767},
    {99, "North_America_'83", 8, 0.0, -1.6e-07, 0.0, 0.0, 0.0, 6269},
    {100, "North_America_1927_mean", 0, -69.4, -0.37264639, -8.0, 160.0, 176.0, 6267},
    {101, "Observatorio_1966", 4, -251.0, -0.14192702, -425.0, -169.0, 81.0, 32767},
    {102, "Old_Egyptian", 20, -63.0, 0.00480795, -130.0, 110.0, -13.0, 6020},
    {103, "Old_Hawaiian_Kauai", 0, -69.4, -0.37264639, 45.0, -290.0, -172.0, 32767},
    {104, "Old_Hawaiian_Maui", 0, -69.4, -0.37264639, 65.0, -290.0, -190.0, 32767},
    {105, "Old_Hawaiian_Oahu", 0, -69.4, -0.37264639, 56.0, -284.0, -181.0, 32767},
    {106, "Old_Hawaiian_mean", 0, -69.4, -0.37264639, 89.0, -279.0, -183.0, 32767},
    {107, "Oman", 1, -112.145, -0.54750714, -346.0, -1.0, 224.0, 32767},
    {108, "Ordnance_Survey_of_Great_Britain_'36", 9, 573.604, 0.11960023, 375.0, -111.0, 431.0, 6277},
    {109, "Pico_De_Las_Nieves", 4, -251.0, -0.14192702, -307.0, -92.0, 127.0, 32767},
    {110, "Pitcairn_Astro_'67", 4, -251.0, -0.14192702, 185.0, 165.0, 42.0, 32767},
    {111, "Provisional_South_American_1956_mean", 4, -251.0, -0.14192702, -288.0, 175.0, -376.0, 6248},
    {112, "Provisional_South_Chilean_1963", 4, -251.0, -0.14192702, 16.0, 196.0, 93.0, 32767},
    {113, "Puerto_Rico", 0, -69.4, -0.37264639, 11.0, 72.0, -101.0, 6008},
    {114, "Qornoq", 4, -251.0, -0.14192702, 164.0, 138.0, -189.0, 6287},
    {115, "Quatar_National", 4, -251.0, -0.14192702, -128.0, -283.0, 22.0, 32767},
    {116, "Rome_1940", 4, -251.0, -0.14192702, -225.0, -65.0, 9.0, 6265},
    {117, "S.E.Asia_(Indian)", 6, 860.655, 0.28361368, 173.0, 750.0, 264.0, 32767},
    {118, "SAD-69/Brazil", 21, -23.0, -0.00081204, -60.0, -2.0, -41.0, 32767},
    {119, "Santa_Braz", 4, -251.0, -0.14192702, -203.0, 141.0, 53.0, 32767},
    {120, "Santo_(DOS)", 4, -251.0, -0.14192702, 170.0, 42.0, 84.0, 32767},
    {121, "Sapper_Hill_'43", 4, -251.0, -0.14192702, -355.0, 16.0, 74.0, 6292},
    {122, "Schwarzeck", 2, 653.135, 0.10037483, 616.0, 97.0, -251.0, 6293},
    {123, "Sicily", 4, -251.0, -0.14192702, -97.0, -88.0, -135.0, 32767},
    {124, "Sierra_Leone_1960", 12, 0.0, 0.0, 0.0, 0.0, 0.0, 6326},
    {125, "South_American_1969_mean", 21, -23.0, -0.00081204, -57.0, 1.0, -41.0, 32767},
    {126, "South_Asia", 22, -18.0, 0.00480795, 7.0, -10.0, -26.0, 32767},
    {127, "Southeast_Base", 4, -251.0, -0.14192702, -499.0, -249.0, 314.0, 32767},
    {128, "Southwest_Base", 4, -251.0, -0.14192702, -104.0, 167.0, -38.0, 32767},
    {129, "Tananarive_Observatory_'25", 4, -251.0, -0.14192702, -189.0, -242.0, -91.0, 6297},
    {130, "Thai/Viet_(Indian)", 6, 860.655, 0.28361368, 214.0, 836.0, 303.0, 32767},
    {131, "Timbalai_1948", 6, 860.655, 0.28361368, -689.0, 691.0, -45.0, 6298},
    {132, "Tokyo_mean", 2, 739.845, 0.10037483, -128.0, 481.0, 664.0, 6301},
    {133, "Tristan_Astro_1968", 4, -251.0, -0.14192702, -632.0, 438.0, -609.0, 32767},
    {134, "Unites_Arab_Emirates_(Nahrwan)", 1, -112.145, -0.54750714, -249.0, -156.0, 381.0, 32767},
    {135, "Viti_Levu_1916", 1, -112.145, -0.54750714, 51.0, 391.0, -36.0, 32767},
    {136, "WGS_72", 5, 2.0, 0.0003121057, 0.0, 0.0, 5.0, 6322},
    {137, "WGS_84", 12, 0.0, 0.0, 0.0, 0.0, 0.0, 6326},
    {138, "Wake-Eniwetok_'60", 16, -133.0, -0.14192702, 101.0, 52.0, -39.0, 32767},
    {139, "Yacare", 4, -251.0, -0.14192702, -155.0, 171.0, 37.0, 6309},
    {140, "Zanderij", 4, -251.0, -0.14192702, -265.0, 120.0, -358.0, 6311},
};

// datum_record uses the code directly as the array position, so each row's first field must equal
// its place in the table.
constexpr bool indices_match() {
    for (int i = 0; i < DATUM_COUNT; ++i) {
        if (kDatums[i].index != i) return false;
    }
    return true;
}
// Stops the build when a row is inserted, moved or left out. A missing row shows as well: the
// array would end in a zero-filled record whose index 0 does not match its place.
static_assert(indices_match(), "datum records out of order");

}  // namespace

namespace {

// Semi-major axis of WGS 84 in metres, the reference from which a registered datum's da is taken.
constexpr double kWgs84A = 6378137.0;
// Flattening of WGS 84, 1/298.257223563, the reference for df.
constexpr double kWgs84F = 0.0033528106647474805;
// Spheroid codes run from 0 to 22, the same range DatumRecord's spheroid field uses.
constexpr int kSpheroidCodes = 23;

// A registered datum and the record the rest of the program reads of it.
struct RuntimeSlot {
    // The description as it was given. It alone holds the rotations, the scale, both axes and the
    // full name, and it is what a later registration is compared with.
    RuntimeDatum datum;
    // Derived from datum in datum_register, in the units and signs of the built-in table, so
    // callers of datum_record need not tell the two kinds apart.
    DatumRecord record{};
};

// Slots filled one after another and never changed once counted: a reader
// sees a slot only after it is whole (the count is published last), and
// registrations take turns.
struct RuntimeRegistry {
    // Held by datum_register only. Lookups take no lock and rely on count instead.
    std::mutex adding;
    // Slots below count are complete and fixed; the one at count may be in the middle of being
    // filled and must not be read by lookups.
    std::atomic<int> count{0};
    // A fixed array, so a slot never moves. Pointers handed out by runtime_datum and datum_record
    // stay good when more datums are added, which a growing vector would not ensure.
    RuntimeSlot slots[DATUM_RUNTIME_LIMIT];
};

// The local static is built on the first call, and the language makes that safe when several
// threads arrive together. It also lets a datum be registered while other globals are still being
// initialised.
RuntimeRegistry& registry() {
    static RuntimeRegistry r;
    return r;
}

// Maps code 1000 to slot 0 and 1015 to slot 15. Codes outside that span, the table's included,
// give nullptr without touching the registry, and so does a code in the span that has not been
// given out yet: with two datums registered, 1002 finds nothing.
const RuntimeSlot* runtime_slot(long code) {
    const long i = code - DATUM_RUNTIME_FIRST;
    if (i < 0 || i >= DATUM_RUNTIME_LIMIT) return nullptr;
    RuntimeRegistry& r = registry();
    // The acquire load pairs with the release store at the end of datum_register: a thread that
    // sees the new count also sees everything written to the slot before it. A relaxed load here
    // could expose a half-written name or record.
    return i < r.count.load(std::memory_order_acquire) ? &r.slots[i] : nullptr;
}

// The spheroid code of the engine with these axes; -1 for none.
int spheroid_of(double a, double b) {
    // sphdz takes a parameter array along with the code; all zeros are passed, as only the axes
    // belonging to the code are wanted.
    const double no_params[15] = {};
    for (int code = 0; code < kSpheroidCodes; ++code) {
        // Reset for every code, so that axes from one round cannot be mistaken for those of the
        // next.
        double sa = 0.0, sb = 0.0, r = 0.0;
        sphdz(code, no_params, &sa, &sb, &r);
        // Both axes must agree to within a millimetre. Ellipsoids closer than that are not told
        // apart, and the lowest code wins; the semi-minor axes of GRS 1980 and WGS 84, for
        // instance, differ by only about a tenth of a millimetre.
        if (std::fabs(sa - a) < 1e-3 && std::fabs(sb - b) < 1e-3) return code;
    }
    return -1;
}

}  // namespace

// Checks the axes, looks for an equal datum, then fills the next slot and publishes it. Safe to
// call again with the same description, which gives the same code and uses no further slot.
long datum_register(const RuntimeDatum& datum) {
    // Put as a negated "all is well" so that a NaN axis, for which every comparison is false, is
    // refused too. A sphere (b equal to a) passes, and b needs no finite test of its own because
    // it may not exceed a.
    if (!(datum.a > 0.0 && datum.b > 0.0 && datum.b <= datum.a && std::isfinite(datum.a)))
        return -1;
    RuntimeRegistry& reg = registry();
    // Covers the search as well as the append. If only the append were locked, two threads
    // bringing the same datum could both miss it and give it two codes.
    std::lock_guard<std::mutex> turn(reg.adding);
    // Relaxed is enough here: count changes only under the lock just taken, which already orders
    // this thread after the previous registration.
    const int count = reg.count.load(std::memory_order_relaxed);
    // Every field takes part in the comparison, so the same ellipsoid and shift under another name
    // is a new datum with its own slot.
    for (int i = 0; i < count; ++i)
        if (reg.slots[i].datum == datum) return DATUM_RUNTIME_FIRST + i;
    // Tested after the search, so a datum that is already known still gets its code when all 16
    // slots are in use.
    if (count >= DATUM_RUNTIME_LIMIT) return -1;
    // This slot lies just past the published count, so lookups cannot reach it while it is being
    // written.
    RuntimeSlot& slot = reg.slots[count];
    slot.datum = datum;
    DatumRecord& r = slot.record;
    // Zeroes the whole record, including all 40 bytes of name, which the copy of the name below
    // depends on.
    r = DatumRecord{};
    r.index = static_cast<int>(DATUM_RUNTIME_FIRST + count);
    // std::string::copy adds no terminator. At most 39 characters are copied, so the last byte
    // keeps its zero and a longer name is simply cut.
    datum.name.copy(r.name, sizeof r.name - 1);
    // May be -1 when no engine code has these axes; code that uses the record's spheroid has to
    // allow for that. The true axes are in the RuntimeDatum.
    r.spheroid = spheroid_of(datum.a, datum.b);
    // WGS 84 minus the datum, the sign used in the table: an axis of 6378388 gives -251, as in the
    // European_1950 row.
    r.da = kWgs84A - datum.a;
    // The flattening is 1 - b/a, and the difference is scaled by 10000 like the table's. For a
    // sphere it is 0, which leaves 33.528, the figure in the table's sphere row.
    r.df = (kWgs84F - (1.0 - datum.b / datum.a)) * 10000.0;
    // The record has room for the three translations only. A conversion that must honour rotations
    // and scale has to take to_wgs84 from runtime_datum.
    r.dx = datum.to_wgs84.tx;
    r.dy = datum.to_wgs84.ty;
    r.dz = datum.to_wgs84.tz;
    // 32767 is the table's mark for a datum without an EPSG code, so a missing code looks the same
    // for both kinds.
    r.datum_id = datum.epsg > 0 ? datum.epsg : 32767;
    // Has to stay the last write: it makes the slot visible to lookups on other threads, and the
    // release order keeps the writes above from appearing after it.
    reg.count.store(count + 1, std::memory_order_release);
    // count still holds the value from before the store, which is the new slot's position: the
    // first datum gets 1000, the second 1001.
    return DATUM_RUNTIME_FIRST + count;
}

// Gives nullptr for table codes too, so the result also tells whether a code was registered at run
// time. The pointer leads into the registry and must not be freed.
const RuntimeDatum* runtime_datum(long code) {
    const RuntimeSlot* slot = runtime_slot(code);
    return slot ? &slot->datum : nullptr;
}

// The two code ranges do not overlap, so the order of the lookups does not affect the result. A
// code in neither, such as 141 or a run-time code not yet given out, ends as nullptr.
const DatumRecord* datum_record(long code) {
    if (const RuntimeSlot* slot = runtime_slot(code)) return &slot->record;
    if (code < 0 || code >= DATUM_COUNT) return nullptr;
    // Position and code agree because the build checks it with indices_match.
    return &kDatums[code];
}

// Never returns null, so the result can go straight to printf, as list_datums does. For a
// registered datum it is the record's copy of the name, cut to 39 characters; the full one is in
// runtime_datum.
const char* datum_name(long code) {
    const DatumRecord* r = datum_record(code);
    return r ? r->name : "";
}
