// Gathering an output row's pixels: every unit gives the pixels the plain
// rule gives (the stored pixel, or 0 outside the raster), whatever the
// positions look like, from the row cache and from a chart kept coded.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bsb/chart_fixture.h"
#include "bsb/kap_builder.h"
#include "reproject/gather.h"

namespace {

// Narrower than the 83 columns gathered, so many cases wrap their columns with % kWidth.
constexpr int kWidth = 70, kHeight = 300;

// Values run from 1 to 127, never 0, so a stored pixel can't be mistaken for the 0 given outside
// the raster. For example, column 2 of row 3 holds 1 + 53 = 54.
uint8_t pixel(int c, int r) { return static_cast<uint8_t>(1 + (c * 7 + r * 13) % 127); }

std::vector<std::vector<uint8_t>> pattern_rows() {
    std::vector<std::vector<uint8_t>> rows(kHeight, std::vector<uint8_t>(kWidth));
    for (int r = 0; r < kHeight; ++r)
        for (int c = 0; c < kWidth; ++c) rows[r][c] = pixel(c, r);
    return rows;
}

// cols and rows run in parallel: entry c of both is the stored position wanted for output column
// c.
struct Positions {
    const char* label;
    std::vector<int> cols, rows;
};

// 83 columns: five runs of sixteen and a tail.
std::vector<Positions> position_cases() {
    constexpr int n = 83;
    std::vector<Positions> cases;
    const auto make = [&](const char* label, auto col, auto row) {
        Positions p{label, {}, {}};
        // The column is drawn before the row for each entry. The random cases share one generator,
        // so changing this order changes their positions.
        for (int c = 0; c < n; ++c) {
            p.cols.push_back(col(c));
            p.rows.push_back(row(c));
        }
        cases.push_back(p);
    };
    make("one row, in order", [](int c) { return c % kWidth; }, [](int) { return 5; });
    // The last of sixteen entries is 15 * 31 / 15 = 31, so a run spans columns 0 to 31. The next
    // case reaches 32, one column wider.
    make("one row, columns 31 apart in a run", [](int c) { return (c % 16) * 31 / 15; },
         [](int) { return 9; });
    make("one row, columns 32 apart in a run", [](int c) { return (c % 16) * 32 / 15; },
         [](int) { return 9; });
    // Columns 54 to 69 of row 299 end on the raster's very last pixel, so nothing stored follows
    // the run.
    make("the last row and the last columns", [](int c) { return kWidth - 16 + c % 16; },
         [](int) { return kHeight - 1; });
    make("the last two rows, by turns", [](int c) { return kWidth - 16 + c % 16; },
         [](int c) { return kHeight - 2 + c / 5 % 2; });
    // Columns run from 30 to 112: the first 40 entries are inside and the rest give 0, with the
    // change in the middle of a run.
    make("past the right edge", [](int c) { return kWidth - 40 + c; }, [](int) { return 7; });
    make("left of the chart", [](int c) { return c - 50; }, [](int) { return 7; });
    make("above and below", [](int c) { return c % kWidth; },
         [](int c) { return c % 2 ? -1 : kHeight; });
    make("rows down a run", [](int c) { return c % kWidth; }, [](int c) { return 20 + c / 3; });
    // Rows fall from 280 to 34, three per entry, and stay inside the raster.
    make("rows up, steeply", [](int c) { return kWidth - 1 - c % kWidth; },
         [](int c) { return 280 - 3 * c; });
    make("runs across more rows than gathered at once", [](int c) { return c % kWidth; },
         [](int c) { return 5 * c % kHeight; });
    make("two rows in turn", [](int c) { return c % kWidth; }, [](int c) { return 40 + c % 2; });
    // The fixed seed, set anew on each call, gives every unit the same positions.
    std::mt19937 random(7);
    // Reaches three pixels beyond each side, mixing inside and outside positions.
    std::uniform_int_distribution<int> col(-3, kWidth + 2), row(-3, kHeight + 2);
    for (int k = 0; k < 20; ++k)
        make("scattered", [&](int) { return col(random); }, [&](int) { return row(random); });
    std::uniform_int_distribution<int> near(0, 3);
    for (int k = 0; k < 20; ++k) {
        const int r0 = 30 + 11 * k;
        make("a band of rows", [&](int c) { return (c + near(random)) % kWidth; },
             [&](int) { return r0 + near(random); });
    }
    return cases;
}

// The plain rule, one position at a time: the reference for each unit's result.
std::vector<uint8_t> expected(const Positions& p) {
    std::vector<uint8_t> px;
    for (size_t c = 0; c < p.cols.size(); ++c) {
        const int ic = p.cols[c], ir = p.rows[c];
        px.push_back(ic >= 0 && ic < kWidth && ir >= 0 && ir < kHeight ? pixel(ic, ir) : 0);
    }
    return px;
}

// Runs all cases on each unit this machine offers. The cache is shared, so later cases start with
// whatever earlier ones left in it.
void expect_every_unit(RowCache& cache) {
    for (GatherUnit unit : {GatherUnit::scalar, GatherUnit::avx2}) {
        if (!gather_unit_available(unit)) continue;
        for (const Positions& p : position_cases()) {
            // 0xEE is 238, neither 0 nor a pattern value, so a position left unwritten fails the
            // comparison.
            std::vector<uint8_t> got(p.cols.size(), 0xEE);
            gather_row_on(unit, static_cast<int>(p.cols.size()), p.cols.data(), p.rows.data(),
                          kWidth, kHeight, cache, got.data());
            EXPECT_EQ(got, expected(p)) << p.label << ", unit " << static_cast<int>(unit);
        }
    }
}

TEST(Gather, EveryUnitGivesTheStoredPixels) {
    kaptest::OpenedChart chart(kaptest::KapBuilder::chart(pattern_rows(), 7).build());
    ASSERT_EQ(chart.status, 0) << chart.err;
    kaptest::ImageRows source(chart.image);
    RowCache cache(source);
    expect_every_unit(cache);
}

TEST(Gather, ChartKeptCoded) {
    kaptest::OpenedChart chart(kaptest::KapBuilder::chart(pattern_rows(), 7).build());
    ASSERT_EQ(chart.status, 0) << chart.err;
    // The flag is the only difference from the test above, and is set before the source and cache
    // are built.
    chart.hdr().compressed = 1;
    kaptest::ImageRows source(chart.image);
    RowCache cache(source);
    expect_every_unit(cache);
}

}  // namespace
