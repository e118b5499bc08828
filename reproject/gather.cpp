#include "reproject/gather.h"

#include <climits>
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VORENZA_AVX2 1
#endif

#include "reproject/cpu.h"
#include "reproject/row_cache.h"

namespace {

// Where the rows come from, and the row the scalar loop last looked up.
struct RowSource {
    RowCache* cache;
    const unsigned char* const* held;  // the row cache's table
    int fetched = -1;
    const unsigned char* src = nullptr;
};

void gather_scalar(int c0, int c1, const int* cols, const int* rows, int width, int height,
                   RowSource& s, unsigned char* dst) {
    for (int c = c0; c < c1; ++c) {
        const int ic = cols[c];
        const int ir = rows[c];
        if (static_cast<unsigned>(ic) >= static_cast<unsigned>(width) ||
            static_cast<unsigned>(ir) >= static_cast<unsigned>(height)) {
            dst[c] = 0;
            continue;
        }
        if (ir != s.fetched) {
            s.src = s.held[ir];
            if (!s.src) s.src = s.cache->get(ir);
            s.fetched = ir;
        }
        dst[c] = s.src ? s.src[ic] : 0;
    }
}

#ifdef VORENZA_AVX2

// Rows a 16-pixel run may cross and still be gathered at once; a run across
// more (a chart turned steeply and shrunk) goes pixel by pixel.
constexpr int kRunRows = 64;
constexpr int kRun = 16;

__attribute__((target("avx2"))) int lowest(__m256i v) {
    __m128i m = _mm_min_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    m = _mm_min_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
    m = _mm_min_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(m);
}

__attribute__((target("avx2"))) int highest(__m256i v) {
    __m128i m = _mm_max_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    m = _mm_max_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
    m = _mm_max_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(m);
}

__attribute__((target("avx2"))) __m128i low_half(__m256i v) { return _mm256_castsi256_si128(v); }
__attribute__((target("avx2"))) __m128i high_half(__m256i v) {
    return _mm256_extracti128_si256(v, 1);
}

// Sixteen 32-bit values (each below 256 when packing pixels) as bytes, in order.
__attribute__((target("avx2"))) __m128i to_bytes(__m256i a, __m256i b) {
    const __m256i words =
        _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), _MM_SHUFFLE(3, 1, 2, 0));
    return _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
}

// Sixteen bytes of a row from lo on, picked by `at` (each below 32): two
// loads and a byte shuffle. Rows in the cache may be read 32 bytes past
// their width.
__attribute__((target("avx2"))) __m128i shuffle_row(const unsigned char* src, int lo, __m128i at) {
    // The next output rows read this row's neighbouring bytes, one way or
    // the other depending on how the chart turns.
    // (Prefetching may reach outside the rows; the addresses are only hints.)
    const uintptr_t at_lo = reinterpret_cast<uintptr_t>(src + lo);
    _mm_prefetch(reinterpret_cast<const char*>(at_lo - 64), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(at_lo + 96), _MM_HINT_T0);
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + lo));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + lo + 16));
    const __m128i second = _mm_cmpgt_epi8(at, _mm_set1_epi8(15));
    return _mm_blendv_epi8(_mm_shuffle_epi8(a, at), _mm_shuffle_epi8(b, at), second);
}

// The columns' offsets from their lowest as bytes when all lie inside the
// raster within 32 bytes of each other.
__attribute__((target("avx2"))) bool close_columns(const __m256i ca, const __m256i cb, int width,
                                                   int* lo, __m128i* at) {
    *lo = lowest(_mm256_min_epi32(ca, cb));
    const int hi = highest(_mm256_max_epi32(ca, cb));
    if (*lo < 0 || hi >= width || hi - *lo >= 32) return false;
    const __m256i first = _mm256_set1_epi32(*lo);
    *at = to_bytes(_mm256_sub_epi32(ca, first), _mm256_sub_epi32(cb, first));
    return true;
}

// A run on one stored row whose columns lie close together.
__attribute__((target("avx2"))) bool gather_one_row(const __m256i ca, const __m256i cb, int row,
                                                    int width, int height, RowSource& s,
                                                    unsigned char* dst) {
    if (static_cast<unsigned>(row) >= static_cast<unsigned>(height)) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_setzero_si128());
        return true;
    }
    int lo = 0;
    __m128i at;
    if (!close_columns(ca, cb, width, &lo, &at)) return false;
    const unsigned char* src = s.held[row];
    if (!src) src = s.cache->get(row);
    if (!src) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_setzero_si128());
        return true;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), shuffle_row(src, lo, at));
    return true;
}

// A run on two neighbouring stored rows, columns close together: where a
// chart turned slightly against its output steps from one row to the next.
__attribute__((target("avx2"))) bool gather_two_rows(const __m256i ca, const __m256i cb,
                                                     const __m256i ra, const __m256i rb, int width,
                                                     int height, RowSource& s, unsigned char* dst) {
    const int top = lowest(_mm256_min_epi32(ra, rb));
    const int bottom = highest(_mm256_max_epi32(ra, rb));
    if (top < 0 || bottom >= height || bottom - top != 1) return false;
    int lo = 0;
    __m128i at;
    if (!close_columns(ca, cb, width, &lo, &at)) return false;
    if (!s.held[top]) s.cache->get(top);
    if (!s.held[bottom]) s.cache->get(bottom);
    const unsigned char* upper = s.held[top];
    const unsigned char* lower = s.held[bottom];
    if (!upper || !lower) return false;
    const __m256i b = _mm256_set1_epi32(bottom);
    const __m256i words = _mm256_permute4x64_epi64(
        _mm256_packs_epi32(_mm256_cmpeq_epi32(ra, b), _mm256_cmpeq_epi32(rb, b)),
        _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i on_lower =
        _mm_packs_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
    const __m128i px =
        _mm_blendv_epi8(shuffle_row(upper, lo, at), shuffle_row(lower, lo, at), on_lower);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), px);
    return true;
}

// Four pixels: the rows' addresses, then a 32-bit read at each pixel (the
// cache's slack covers the three bytes past a row's last pixel).
__attribute__((target("avx2"))) __m128i four_pixels(const unsigned char* const* held, __m128i cols,
                                                    __m128i rows, __m128i inside) {
    const __m256i wide_inside = _mm256_cvtepi32_epi64(inside);
    const __m256i starts = _mm256_mask_i32gather_epi64(
        _mm256_setzero_si256(), reinterpret_cast<const long long*>(held), rows, wide_inside, 8);
    const __m256i at = _mm256_add_epi64(starts, _mm256_cvtepi32_epi64(cols));
    const __m128i words = _mm256_mask_i64gather_epi32(
        _mm_setzero_si128(), static_cast<const int*>(nullptr), at, inside, 1);
    return _mm_and_si128(words, _mm_set1_epi32(0xff));
}

// Any run whose pixels lie on fewer than kRunRows stored rows: those rows are
// brought into the cache first, then every pixel is read at once.
__attribute__((target("avx2"))) bool gather_across_rows(const __m256i ca, const __m256i cb,
                                                 const __m256i ra, const __m256i rb, int width,
                                                 int height, RowSource& s, unsigned char* dst) {
    const __m256i none = _mm256_set1_epi32(-1);
    const __m256i w = _mm256_set1_epi32(width), h = _mm256_set1_epi32(height);
    const __m256i ia = _mm256_and_si256(
        _mm256_and_si256(_mm256_cmpgt_epi32(ca, none), _mm256_cmpgt_epi32(w, ca)),
        _mm256_and_si256(_mm256_cmpgt_epi32(ra, none), _mm256_cmpgt_epi32(h, ra)));
    const __m256i ib = _mm256_and_si256(
        _mm256_and_si256(_mm256_cmpgt_epi32(cb, none), _mm256_cmpgt_epi32(w, cb)),
        _mm256_and_si256(_mm256_cmpgt_epi32(rb, none), _mm256_cmpgt_epi32(h, rb)));
    if (_mm256_testz_si256(_mm256_or_si256(ia, ib), _mm256_or_si256(ia, ib))) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_setzero_si128());
        return true;
    }
    const __m256i top = _mm256_set1_epi32(INT_MAX), bottom = _mm256_set1_epi32(INT_MIN);
    const int lo = lowest(_mm256_min_epi32(_mm256_blendv_epi8(top, ra, ia),
                                           _mm256_blendv_epi8(top, rb, ib)));
    const int hi = highest(_mm256_max_epi32(_mm256_blendv_epi8(bottom, ra, ia),
                                            _mm256_blendv_epi8(bottom, rb, ib)));
    if (hi - lo >= kRunRows) return false;
    for (int r = lo; r <= hi; ++r)
        if (!s.held[r]) s.cache->get(r);
    // A row brought in can push out another of the run when room is short.
    for (int r = lo; r <= hi; ++r)
        if (!s.held[r]) return false;
    const __m128i p0 = four_pixels(s.held, low_half(ca), low_half(ra), low_half(ia));
    const __m128i p1 = four_pixels(s.held, high_half(ca), high_half(ra), high_half(ia));
    const __m128i p2 = four_pixels(s.held, low_half(cb), low_half(rb), low_half(ib));
    const __m128i p3 = four_pixels(s.held, high_half(cb), high_half(rb), high_half(ib));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                     to_bytes(_mm256_set_m128i(p1, p0), _mm256_set_m128i(p3, p2)));
    return true;
}

// Sixteen pixels from cols[0..15] and rows[0..15] into dst[0..15].
__attribute__((target("avx2"))) void gather_run(const int* cols, const int* rows, int width,
                                                int height, RowSource& s, unsigned char* dst) {
    const __m256i ca = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cols));
    const __m256i cb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cols + 8));
    const __m256i ra = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows));
    const __m256i rb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows + 8));
    const __m256i first = _mm256_set1_epi32(rows[0]);
    const bool one_row = _mm256_movemask_epi8(_mm256_and_si256(
                             _mm256_cmpeq_epi32(ra, first), _mm256_cmpeq_epi32(rb, first))) == -1;
    if (one_row ? gather_one_row(ca, cb, rows[0], width, height, s, dst)
                : gather_two_rows(ca, cb, ra, rb, width, height, s, dst))
        return;
    if (gather_across_rows(ca, cb, ra, rb, width, height, s, dst)) return;
    // The row looked up last may have been dropped since.
    s.fetched = -1;
    gather_scalar(0, kRun, cols, rows, width, height, s, dst);
}

__attribute__((target("avx2"))) void gather_avx2(int ncols, const int* cols, const int* rows,
                                                 int width, int height, RowSource& s,
                                                 unsigned char* dst) {
    int c = 0;
    for (; c + kRun <= ncols; c += kRun) gather_run(cols + c, rows + c, width, height, s, dst + c);
    s.fetched = -1;
    gather_scalar(c, ncols, cols, rows, width, height, s, dst);
}

#endif

}  // namespace

bool gather_unit_available(GatherUnit unit) {
    switch (unit) {
        case GatherUnit::scalar: return true;
        case GatherUnit::avx2: return cpu_has_avx2();
    }
    return false;
}

namespace {

// gather_row_on for a unit known to be available.
void gather_with(GatherUnit unit, int ncols, const int* cols, const int* rows, int width,
                 int height, RowCache& cache, unsigned char* dst) {
    if (ncols <= 0) return;
    RowSource s{&cache, cache.held()};
    switch (unit) {
        case GatherUnit::scalar: gather_scalar(0, ncols, cols, rows, width, height, s, dst); return;
        case GatherUnit::avx2:
#ifdef VORENZA_AVX2
            gather_avx2(ncols, cols, rows, width, height, s, dst);
#endif
            return;
    }
}

}  // namespace

void gather_row_on(GatherUnit unit, int ncols, const int* cols, const int* rows, int width,
                   int height, RowCache& cache, unsigned char* dst) {
    if (gather_unit_available(unit)) gather_with(unit, ncols, cols, rows, width, height, cache, dst);
}

void gather_row(int ncols, const int* cols, const int* rows, int width, int height,
                RowCache& cache, unsigned char* dst) {
    static const GatherUnit best = cpu_has_avx2() ? GatherUnit::avx2 : GatherUnit::scalar;
    gather_with(best, ncols, cols, rows, width, height, cache, dst);
}
