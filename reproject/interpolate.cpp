/*
 * Fills integer positions along straight lines, either one line of n values or a chain of
 * equal-length segments between given values. Each unit computes index * d + v0, adds a half and
 * truncates, with -1 for anything outside the open range -1e9 to 1e9. The vector loops pass their
 * leftover values to the scalar loop, so the arithmetic must stay the same in each of them. The
 * plain entry points use the widest unit found on first use, and the _on variants take the unit
 * from the caller.
 */
#include "reproject/interpolate.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VORENZA_AVX2 1
#endif

#include "reproject/cpu.h"

namespace {

// Adds a half and drops the fraction, so 7.6 becomes 8.1 and then 8.
int truncate_half_up(double v) {
    v += 0.5;
    // Written as a negated test so that NaN, which fails both comparisons, also gives -1. It must
    // come before the cast, which is undefined for values an int cannot hold.
    if (!(v > -1e9 && v < 1e9)) return -1;
    return static_cast<int>(v);
}

// Starts at any j so a vector loop can hand over its tail. Each value comes from its index, not
// from a running sum, so rounding errors do not build up.
void interpolate_scalar(int j, int n, double v0, double d, int* out) {
    for (; j < n; ++j) out[j] = truncate_half_up(j * d + v0);
}

void positions_scalar(int n, double v0, double d, int* out) {
    interpolate_scalar(0, n, v0, d, out);
}

using PositionsFn = void (*)(int n, double v0, double d, int* out);
using SegmentsFn = void (*)(int step, const double* v, size_t count, int* out);

// A row's segments, a call of `positions` each.
template <PositionsFn positions>
void segments_each(int step, const double* v, size_t count, int* out) {
    // count values bound count - 1 segments, and each segment leaves out its end value, which
    // starts the next one. With step 4 and values 0, 8, 10 the output is 0, 2, 4, 6, 8, 9, 9, 10;
    // a count of 0 or 1 writes nothing.
    for (size_t i = 1; i < count; ++i, out += step)
        positions(step, v[i - 1], (v[i] - v[i - 1]) / step, out);
}

#ifdef __SSE2__
void interpolate_sse2(int n, double v0, double d, int* out) {
    int j = 0;
    const __m128d half = _mm_set1_pd(0.5), lo = _mm_set1_pd(-1e9), hi = _mm_set1_pd(1e9);
    const __m128d dv = _mm_set1_pd(d), v0v = _mm_set1_pd(v0);
    for (; j + 2 <= n; j += 2) {
        const __m128d jv = _mm_set_pd(static_cast<double>(j + 1), static_cast<double>(j));
        // Multiply, add v0, then add the half: the same order as the scalar code, since another
        // order could round differently.
        const __m128d v = _mm_add_pd(_mm_add_pd(_mm_mul_pd(jv, dv), v0v), half);
        const __m128d inside = _mm_and_pd(_mm_cmpgt_pd(v, lo), _mm_cmplt_pd(v, hi));
        const __m128i truncated = _mm_cvttpd_epi32(v);  // in the low two lanes
        // The comparison gives 64-bit masks, but the truncated values are 32 bits wide. Taking
        // words 0 and 2 puts one mask word over each value.
        const __m128i keep = _mm_shuffle_epi32(_mm_castpd_si128(inside), _MM_SHUFFLE(3, 3, 2, 0));
        const __m128i result = _mm_or_si128(_mm_and_si128(keep, truncated),
                                            _mm_andnot_si128(keep, _mm_set1_epi32(-1)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), result);
    }
    interpolate_scalar(j, n, v0, d, out);
}
#endif

#ifdef VORENZA_AVX2
// Lanes outside the range are set to -1 before truncating. The target adds
// AVX2 only, so no multiply and add is fused.
__attribute__((target("avx2"), always_inline)) inline void interpolate_avx2(int n, double v0,
                                                                            double d, int* out) {
    int j = 0;
    const __m256d half = _mm256_set1_pd(0.5), lo = _mm256_set1_pd(-1e9), hi = _mm256_set1_pd(1e9);
    const __m256d minus_one = _mm256_set1_pd(-1.0), lanes = _mm256_set_pd(3.0, 2.0, 1.0, 0.0);
    const __m256d dv = _mm256_set1_pd(d), v0v = _mm256_set1_pd(v0);
    for (; j + 4 <= n; j += 4) {
        // j + lane from j itself (exact), not from the last step: the steps
        // then overlap.
        const __m256d jv = _mm256_add_pd(_mm256_set1_pd(static_cast<double>(j)), lanes);
        const __m256d v = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(jv, dv), v0v), half);
        // Ordered comparisons are false for NaN, so such a lane takes the -1 as well.
        const __m256d inside =
            _mm256_and_pd(_mm256_cmp_pd(v, lo, _CMP_GT_OQ), _mm256_cmp_pd(v, hi, _CMP_LT_OQ));
        const __m256d kept = _mm256_blendv_pd(minus_one, v, inside);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm256_cvttpd_epi32(kept));
    }
    interpolate_scalar(j, n, v0, d, out);
}

// Converts four indices with no range test, so the caller must have shown that all four results
// lie inside the range.
__attribute__((target("avx2"), always_inline)) inline void four_unchecked(__m256d jv, __m256d dv,
                                                                          __m256d v0v, __m256d half,
                                                                          int* out) {
    const __m256d x = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(jv, dv), v0v), half);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_cvttpd_epi32(x));
}

// A call per segment cost more than the segment's arithmetic. Every value
// of a segment is a rounded step of a monotonic sum, so when its first and
// last values lie inside the range all do, and the segment needs no test.
__attribute__((target("avx2"))) void segments_avx2(int step, const double* v, size_t count,
                                                   int* out) {
    // The four index vectors above cover exactly 16 values; a segment of another length takes the
    // checked loop.
    constexpr int kUnchecked = 16;
    const __m256d j0 = _mm256_set_pd(3.0, 2.0, 1.0, 0.0), j1 = _mm256_set_pd(7.0, 6.0, 5.0, 4.0);
    const __m256d j2 = _mm256_set_pd(11.0, 10.0, 9.0, 8.0);
    const __m256d j3 = _mm256_set_pd(15.0, 14.0, 13.0, 12.0);
    const __m256d half = _mm256_set1_pd(0.5);
    for (size_t i = 1; i < count; ++i, out += step) {
        const double v0 = v[i - 1];
        const double d = (v[i] - v[i - 1]) / step;
        if (step == kUnchecked) {
            // Uses the same operations as the vector lanes for indices 0 and 15, so the test sees
            // the very values they will produce. An infinite d makes 0.0 * d NaN, which fails the
            // test and sends the segment to the checked loop.
            const double first = (0.0 * d + v0) + 0.5;
            const double last = (15.0 * d + v0) + 0.5;
            if (first > -1e9 && first < 1e9 && last > -1e9 && last < 1e9) {
                const __m256d dv = _mm256_set1_pd(d), v0v = _mm256_set1_pd(v0);
                four_unchecked(j0, dv, v0v, half, out);
                four_unchecked(j1, dv, v0v, half, out + 4);
                four_unchecked(j2, dv, v0v, half, out + 8);
                four_unchecked(j3, dv, v0v, half, out + 12);
                continue;
            }
        }
        interpolate_avx2(step, v0, d, out);
    }
}

__attribute__((target("avx2"))) void positions_avx2(int n, double v0, double d, int* out) {
    interpolate_avx2(n, v0, d, out);
}
#endif

}  // namespace

// SSE2 is decided by the build alone, while AVX2 also depends on the processor.
bool interpolate_unit_available(InterpolateUnit unit) {
    switch (unit) {
        case InterpolateUnit::scalar: return true;
        case InterpolateUnit::sse2:
#ifdef __SSE2__
            return true;
#else
            return false;
#endif
        case InterpolateUnit::avx2: return cpu_has_avx2();
    }
    return false;
}

namespace {

struct UnitFunctions {
    PositionsFn positions;
    SegmentsFn segments;
};

// The unit's functions, null when this build or processor lacks it.
const UnitFunctions* unit_functions(InterpolateUnit unit) {
    // Static storage keeps the returned pointers valid after the call.
    static constexpr UnitFunctions scalar{positions_scalar, segments_each<positions_scalar>};
#ifdef __SSE2__
    static constexpr UnitFunctions sse2{interpolate_sse2, segments_each<interpolate_sse2>};
#endif
#ifdef VORENZA_AVX2
    static constexpr UnitFunctions avx2{positions_avx2, segments_avx2};
#endif
    if (!interpolate_unit_available(unit)) return nullptr;
    switch (unit) {
        case InterpolateUnit::scalar: return &scalar;
        case InterpolateUnit::sse2:
#ifdef __SSE2__
            return &sse2;
#else
            return nullptr;
#endif
        case InterpolateUnit::avx2:
#ifdef VORENZA_AVX2
            return &avx2;
#else
            return nullptr;
#endif
    }
    return nullptr;
}

// The functions of the widest unit this processor has, looked up once.
const UnitFunctions& best_functions() {
    // The dereference relies on the scalar unit being available in every build, so the last choice
    // cannot give null.
    static const UnitFunctions& best = *unit_functions(
        interpolate_unit_available(InterpolateUnit::avx2)   ? InterpolateUnit::avx2
        : interpolate_unit_available(InterpolateUnit::sse2) ? InterpolateUnit::sse2
                                                            : InterpolateUnit::scalar);
    return best;
}

}  // namespace

// A unit that is not available leaves out untouched.
void interpolate_positions_on(InterpolateUnit unit, int n, double v0, double d, int* out) {
    if (const UnitFunctions* f = unit_functions(unit)) f->positions(n, v0, d, out);
}

void interpolate_positions(int n, double v0, double d, int* out) {
    best_functions().positions(n, v0, d, out);
}

void interpolate_segments_on(InterpolateUnit unit, int step, const double* v, size_t count,
                             int* out) {
    // step is the divisor of each segment's slope and the distance out moves, so zero or less is
    // turned away before any unit runs.
    if (step < 1) return;
    if (const UnitFunctions* f = unit_functions(unit)) f->segments(step, v, count, out);
}

void interpolate_segments(int step, const double* v, size_t count, int* out) {
    if (step >= 1) best_functions().segments(step, v, count, out);
}
