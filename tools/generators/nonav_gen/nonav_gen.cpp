// Generates reproject/nonav_bitmap.cpp, the "Not For Navigational Use"
// stamp, by rasterising a bold serif face with FreeType. Not part of the
// build; run by hand when the stamp is to change (Debian packages
// libfreetype-dev and fonts-liberation2):
//
//   g++ -O2 -std=c++20 tools/generators/nonav_gen/nonav_gen.cpp
//       $(pkg-config --cflags --libs freetype2) -o /tmp/nonav_gen
//   /tmp/nonav_gen /usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf
//       > reproject/nonav_bitmap.cpp
//
// Any bold serif face serves (DejaVuSerif-Bold.ttf gives a heavier stamp).
// Each word is scaled on its own so its ink fills its columns exactly;
// capitals span rows 3-69 with the baseline under row 69. Partly covered
// edge pixels are set in a checkered pattern.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1015;
constexpr int kHeight = 89;
constexpr int kBytes = 127;
constexpr double kBaselineUp = 19.0;  // rows counted upward from the bottom edge
constexpr double kCapRows = 67.0;     // rows 3..69

struct Word {
    const char* text;
    int first_col, last_col;
};
constexpr Word kWords[] = {
    {"Not", 0, 147}, {"For", 173, 309}, {"Navigational", 333, 838}, {"Use", 866, 1014}};

std::vector<double> coverage(kWidth* kHeight, 0.0);

struct SpanTarget {
    int col_min, col_max;
};

void span_cb(int y, int count, const FT_Span* spans, void* user) {
    const SpanTarget* t = static_cast<const SpanTarget*>(user);
    const int row = kHeight - 1 - y;
    if (row < 0 || row >= kHeight) return;
    for (int i = 0; i < count; ++i) {
        for (int k = 0; k < spans[i].len; ++k) {
            const int x = spans[i].x + k;
            if (x < t->col_min || x > t->col_max) continue;
            double& c = coverage[static_cast<size_t>(row * kWidth + x)];
            c = std::min(1.0, c + spans[i].coverage / 255.0);
        }
    }
}

bool load(FT_Face face, char ch) {
    FT_UInt idx = FT_Get_Char_Index(face, static_cast<FT_ULong>(static_cast<unsigned char>(ch)));
    return FT_Load_Glyph(face, idx, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0 &&
           face->glyph->format == FT_GLYPH_FORMAT_OUTLINE;
}

// Pen positions (font units) of the word's letters, with kerning.
std::vector<long> pen_positions(FT_Face face, const char* text) {
    std::vector<long> pens;
    long pen = 0;
    FT_UInt prev = 0;
    for (const char* p = text; *p; ++p) {
        FT_UInt idx = FT_Get_Char_Index(face, static_cast<FT_ULong>(static_cast<unsigned char>(*p)));
        if (prev && FT_HAS_KERNING(face)) {
            FT_Vector k;
            FT_Get_Kerning(face, prev, idx, FT_KERNING_UNSCALED, &k);
            pen += k.x;
        }
        pens.push_back(pen);
        load(face, *p);
        pen += face->glyph->advance.x;
        prev = idx;
    }
    return pens;
}

void render_word(FT_Library lib, FT_Face face, const Word& w, double sy) {
    std::vector<long> pens = pen_positions(face, w.text);
    long ink_min = 0, ink_max = 0;
    bool first = true;
    for (size_t i = 0; w.text[i]; ++i) {
        load(face, w.text[i]);
        FT_BBox box;
        FT_Outline_Get_CBox(&face->glyph->outline, &box);
        if (first || pens[i] + box.xMin < ink_min) ink_min = pens[i] + box.xMin;
        if (first || pens[i] + box.xMax > ink_max) ink_max = pens[i] + box.xMax;
        first = false;
    }
    const double sx = (w.last_col - w.first_col + 1) / static_cast<double>(ink_max - ink_min);
    std::fprintf(stderr, "%s: sx/sy %.3f\n", w.text, sx / sy);
    SpanTarget target{w.first_col, w.last_col};
    for (size_t i = 0; w.text[i]; ++i) {
        load(face, w.text[i]);
        FT_Outline& ol = face->glyph->outline;
        // Font units -> 26.6 pixels; raster origin at the bottom-left corner.
        FT_Matrix m;
        m.xx = static_cast<FT_Fixed>(std::lround(sx * 64.0 * 65536.0));
        m.xy = 0;
        m.yx = 0;
        m.yy = static_cast<FT_Fixed>(std::lround(sy * 64.0 * 65536.0));
        FT_Outline_Translate(&ol, pens[i] - ink_min, 0);
        FT_Outline_Transform(&ol, &m);
        FT_Outline_Translate(&ol, std::lround(w.first_col * 64.0), std::lround(kBaselineUp * 64.0));
        FT_Raster_Params params{};
        params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
        params.gray_spans = span_cb;
        params.user = &target;
        params.clip_box.xMin = 0;
        params.clip_box.yMin = 0;
        params.clip_box.xMax = kWidth;
        params.clip_box.yMax = kHeight;
        FT_Outline_Render(lib, &ol, &params);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s font.ttf > nonav_bitmap.cpp\n", argv[0]);
        return 1;
    }
    FT_Library lib;
    FT_Face face;
    if (FT_Init_FreeType(&lib) || FT_New_Face(lib, argv[1], 0, &face)) {
        std::fprintf(stderr, "cannot load %s\n", argv[1]);
        return 1;
    }
    FT_BBox cap;
    load(face, 'N');
    FT_Outline_Get_CBox(&face->glyph->outline, &cap);
    const double sy = kCapRows / static_cast<double>(cap.yMax);
    for (const Word& w : kWords) render_word(lib, face, w, sy);

    // Solid where mostly covered, checkered where partly covered.
    std::vector<unsigned char> bits(static_cast<size_t>(kBytes * kHeight), 0);
    long set = 0;
    for (int r = 0; r < kHeight; ++r) {
        for (int x = 0; x < kWidth; ++x) {
            const double c = coverage[static_cast<size_t>(r * kWidth + x)];
            const bool on = c >= 0.75 || (c >= 0.4 && (x + r) % 2 == 0);
            if (on) {
                bits[static_cast<size_t>(r * kBytes + x / 8)] |= static_cast<unsigned char>(0x80 >> (x % 8));
                ++set;
            }
        }
    }
    std::fprintf(stderr, "%ld pixels set\n", set);

    const char* font = std::strrchr(argv[1], '/');
    std::printf("// Generated by tools/generators/nonav_gen from %s; do not edit.\n",
                font ? font + 1 : argv[1]);
    std::printf("// %d rows of %d pixels, two hexadecimal digits a byte, most\n", kHeight, kWidth);
    std::printf("// significant bit first; %ld pixels set.\n", set);
    std::printf("#include \"reproject/reproject.h\"\n\n");
    std::printf("const char nonav_bitmap[] =\n");
    for (int r = 0; r < kHeight; ++r) {
        std::printf("    \"");
        for (int k = 0; k < kBytes; ++k) std::printf("%02x", bits[static_cast<size_t>(r * kBytes + k)]);
        std::printf("\"%s\n", r + 1 == kHeight ? ";" : "");
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return 0;
}
