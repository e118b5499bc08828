// Names as messages show them: what could forge a line or drive a terminal
// is escaped, letters of every script are kept; notes fall silent with -q.
#include <gtest/gtest.h>

#include <string>

#include "gctp/text.h"

namespace {

TEST(ShownName, EscapesWhatCouldForgeALine) {
    const struct {
        std::string name, shown;
    } cases[] = {
        {"BSB_ROOT/11361/11361_2.KAP", "BSB_ROOT/11361/11361_2.KAP"},
        {"a\nfinished file 9 of 9", "a\\nfinished file 9 of 9"},
        {"cr\rtab\t", "cr\\rtab\\t"},
        {"\x1b[2J\x07", "\\x1b[2J\\x07"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"del\x7f", "del\\x7f"},
        {"back\\slash", "back\\\\slash"},
        // UTF-8 letters stay; C1 controls, stray and overlong bytes do not.
        {"Ba\xc3\xad" "a \xe6\xb8\xaf.kap", "Ba\xc3\xad" "a \xe6\xb8\xaf.kap"},
        {"\xf0\x9f\x9a\xa2", "\xf0\x9f\x9a\xa2"},
        {"csi\xc2\x9b" "2J", "csi\\xc2\\x9b2J"},
        {"latin1 \xe9t\xe9", "latin1 \\xe9t\\xe9"},
        {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
        {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
        {"cut \xe6\xb8", "cut \\xe6\\xb8"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(shown_name(c.name), c.shown) << c.shown;
}

}  // namespace
