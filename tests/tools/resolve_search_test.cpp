// Finding output systems by code or words: what a user types into the
// window's finder, and the lines vorenza-resolve --search answers with.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tools/programs/resolve/search.h"

namespace {

// Checks the search for systems twice, through find_systems and through the lines the resolver
// program prints. Queries go through find(), and codes() and has() reduce the matches to what the
// case table compares. The order of the list matters: the likeliest match stands first and the
// refused ones last. A failing search is recorded by find() without ending the test, because
// GoogleTest's ASSERT macros work only in functions returning void.
std::vector<SystemMatch> find(const std::string& query) {
    std::vector<SystemMatch> matches;
    std::string why;
    EXPECT_TRUE(find_systems(query, &matches, &why)) << why;
    return matches;
}

// Keeps the order of the matches, so the front of this list is still the likeliest match.
std::vector<std::string> codes(const std::vector<SystemMatch>& matches) {
    std::vector<std::string> out;
    for (const SystemMatch& m : matches) out.push_back(m.code);
    return out;
}

bool has(const std::vector<std::string>& list, const std::string& code) {
    return std::find(list.begin(), list.end(), code) != list.end();
}

TEST(SystemSearch, WordsAndCodesFindWhatUsersMean) {
    // Only the first match has a fixed place; "also" and "never" are tested for presence alone.
    // For "utm 16 north" EPSG:32616 must lead and EPSG:26916 be somewhere in the list, while the
    // southern EPSG:32716 must be absent.
    struct Case {
        const char* query;
        const char* first;                // the likeliest match
        std::vector<const char*> also;    // further matches that must be listed
        std::vector<const char*> never;   // near misses that must not be
    } cases[] = {
        {"EPSG:32616", "EPSG:32616", {}, {"EPSG:26916"}},
        {"32616", "EPSG:32616", {}, {}},
        {"epsg 3338", "EPSG:3338", {}, {}},
        {"utm 16 north", "EPSG:32616", {"EPSG:26916", "EPSG:26716"}, {"EPSG:32716", "EPSG:32660"}},
        {"UTM zone 16S", "EPSG:32716", {}, {"EPSG:32616"}},
        {"utm 33 south", "EPSG:32733", {}, {"EPSG:32633"}},
        {"alaska albers", "EPSG:3338", {"EPSG:2964"}, {}},
        {"california zone 6 feet", "EPSG:2230", {}, {"EPSG:26946"}},
        // Metres leave out the systems in feet; the NAD27 zone is numbered VI.
        {"california zone 6 metres", "EPSG:26946", {}, {"EPSG:2230"}},
        {"california zone 6", "EPSG:26946", {"EPSG:2230", "EPSG:26746"}, {"EPSG:26945"}},
        {"wgs 84", "EPSG:4326", {}, {}},
        {"web mercator", "EPSG:3857", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const std::vector<SystemMatch> matches = find(c.query);
        const std::vector<std::string> got = codes(matches);
        // Stops here on an empty list, since front() below would be undefined on it.
        ASSERT_FALSE(got.empty());
        EXPECT_LE(got.size(), kMaxSystemMatches);
        EXPECT_EQ(got.front(), c.first) << testing::PrintToString(got);
        for (const char* code : c.also) EXPECT_TRUE(has(got, code)) << code;
        for (const char* code : c.never) EXPECT_FALSE(has(got, code)) << code;
    }
    const std::vector<SystemMatch> wgs = find("wgs 84");
    EXPECT_TRUE(wgs.front().geographic);
    EXPECT_EQ(wgs.front().name, "WGS 84");
    EXPECT_TRUE(wgs.front().usable);
    // Finding nothing is a successful search with an empty list, as find() also expects true from
    // the call.
    EXPECT_TRUE(find("no such system anywhere").empty());
    // A query of blanks alone lists nothing rather than every system.
    EXPECT_TRUE(find("  ").empty());
}

// Matches the engine cannot compute are listed after those it can, each
// with the reason, so a user sees why before choosing it.
TEST(SystemSearch, RefusedMatchesSayWhy) {
    // A full code gives one match even when the engine cannot compute the system.
    const std::vector<SystemMatch> paris = find("EPSG:27572");
    ASSERT_EQ(paris.size(), 1u);
    EXPECT_FALSE(paris[0].usable);
    EXPECT_EQ(paris[0].why, "its prime meridian Paris (2.5969213 grad) is not Greenwich");
    const std::vector<SystemMatch> utm = find("utm 16 north");
    // From the first refused match to the end no usable one may follow. With no refused match the
    // range is empty and the check holds. A reason must be free of line breaks because the program
    // prints one match a line.
    const auto refused = std::find_if(utm.begin(), utm.end(), [](const SystemMatch& m) { return !m.usable; });
    EXPECT_TRUE(std::all_of(refused, utm.end(), [](const SystemMatch& m) {
        return !m.usable && !m.why.empty() && m.why.find('\n') == std::string::npos;
    }));
}

TEST(SystemSearch, ProgramAnswersOneMatchALine) {
    const std::string resolver = vt::tool_bin("../driver/vorenza-resolve");
    vt::RunResult r = vt::run_program({resolver, "--search", "EPSG:32616"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Four fields parted by tabs: code, name, kind, and either "ok" or "refused: " with the
    // reason.
    EXPECT_EQ(r.out, "EPSG:32616\tWGS 84 / UTM zone 16N\tprojected\tok\n");
    r = vt::run_program({resolver, "--search", "EPSG:27572"});
    // A refused match is still an answer, so the exit status stays 0, as it does below when
    // nothing is found.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "EPSG:27572\tNTF (Paris) / Lambert zone II\tprojected\trefused: its prime "
                     "meridian Paris (2.5969213 grad) is not Greenwich\n");
    r = vt::run_program({resolver, "--search", "no such system anywhere"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}

}  // namespace
