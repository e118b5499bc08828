// The projection catalogue's rows hold together: what the front ends, the
// reverse name lookup and the dispatch take from a row is there and in range.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "gctp/gctp_internal.h"
#include "gctp/projections.h"

namespace {

TEST(Catalogue, RowsAreCompleteAndInRange) {
    std::set<std::string> names, headers;
    for (const GctpProjection& row : gctp_projections()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(gctp_projection(row.code), &row);
        EXPECT_TRUE(names.insert(row.name).second) << "name given twice";
        // The reverse lookup takes the first row with a header name.
        for (const char* header : row.header) {
            if (!header) continue;
            EXPECT_TRUE(headers.insert(header).second) << header << " given twice";
        }
        if (row.code <= SPECIALS) {
            EXPECT_NE(row.menu, nullptr);
        }
        if (row.asked && row.code != SPECIALS) {
            EXPECT_NE(row.header[0], nullptr);
        }

        // The front ends write params[param_index] and params[form_param].
        const bool two_ways = !row.forms[1].params.empty();
        EXPECT_EQ(row.form_param >= 0, two_ways);
        if (two_ways) {
            EXPECT_LT(row.form_param, GCTP_NPARMS);
        }
        for (const ProjForm& form : row.forms) {
            std::set<int> seen;
            for (const ParamDescriptor& p : form.params) {
                EXPECT_TRUE(p.param_index >= 0 && p.param_index < GCTP_NPARMS) << p.label;
                EXPECT_TRUE(seen.insert(p.param_index).second) << p.label;
            }
        }

        EXPECT_EQ(row.packed >> GCTP_NPARMS, 0u);
        // Every code the engine converts has a factory; the names only have none.
        EXPECT_EQ(row.make != nullptr, gctp_known_code(row.code)) << row.code;
    }
    for (long code = 0; code <= GCTP_LAST_CODE; ++code) EXPECT_NE(gctp_projection(code), nullptr);
    EXPECT_EQ(gctp_projection(GCTP_LAST_CODE + 1), nullptr);
    EXPECT_EQ(gctp_projection(-1), nullptr);
}

// The chart reader's direct set-up is the dispatch's: the same transform
// and the same point for a Mercator given in radians and packed.
TEST(Catalogue, ForwardSetupInRadiansMatchesThePackedDispatch) {
    init_gctp(3, 4, "", "");
    double packed[GCTP_NPARMS] = {};
    packed[4] = -75030000.0;
    packed[5] = 36000000.0;
    packed[6] = 100.0;
    GctpTransform table[GCTP_MAXPROJ + 1] = {};
    long status = -1;
    for_init(MERCAT, 0, packed, 12, &status, table);
    ASSERT_EQ(status, 0);
    double x1, y1;
    ASSERT_EQ(table[MERCAT](-1.3, 0.6, &x1, &y1), 0);

    double a, b, r;
    sphdz(12, packed, &a, &b, &r);
    double rad[GCTP_NPARMS] = {};
    rad[4] = -75.5 * 3600.0 * GCTP_S2R;
    rad[5] = 36.0 * 3600.0 * GCTP_S2R;
    rad[6] = 100.0;
    const GctpTransform fwd = gctp_forward_setup(MERCAT, a, b, r, rad);
    ASSERT_EQ(fwd, table[MERCAT]);
    double x2, y2;
    ASSERT_EQ(fwd(-1.3, 0.6, &x2, &y2), 0);
    EXPECT_EQ(x1, x2);
    EXPECT_EQ(y1, y2);

    // No transform of its own, or none at all.
    EXPECT_EQ(gctp_forward_setup(SPECIALS, a, b, r, rad), nullptr);
    EXPECT_EQ(gctp_forward_setup(GEO, a, b, r, rad), nullptr);
    EXPECT_EQ(gctp_forward_setup(USDEF, a, b, r, rad), nullptr);
    // A refused set-up: Lambert's parallels on opposite sides of the equator.
    double bad[GCTP_NPARMS] = {};
    bad[2] = 0.5;
    bad[3] = -0.5;
    EXPECT_EQ(gctp_forward_setup(LAMCC, a, b, r, bad), nullptr);
}

}  // namespace
