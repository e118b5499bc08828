// Header records: reading lines with continuations, record and field lookup,
// numbers in fields, and the chart test BSB_exist.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "bsb/bsb.h"
#include "bsb/kap_header.h"
#include "support/said.h"
#include "bsb/kap_builder.h"
#include "support/test_support.h"

namespace {

// Feeds literal header bytes and small built charts to the header functions and compares the exact
// text that comes back. read_lines stores the bytes in a temporary file, points a fresh header at
// it and runs read_header_lines, so the reader is tested on real file input. The lookup and number
// tests pass strings straight in. The ExistTest cases write charts from KapBuilder, run BSB_exist
// through the fixture and check its result, the resolved name and what it printed.
struct ReadResult {
    int count = 0;
    std::vector<std::string> lines;
};

ReadResult read_lines(const std::string& bytes, int max_records = 1000) {
    vt::TempDir dir;
    vt::write_file(dir.file("h.kap"), bytes);
    std::unique_ptr<KapHeader, void (*)(KapHeader*)> hdr(bsb_header_new(), BSBhdr_free);
    hdr->file = std::fopen(dir.file("h.kap").c_str(), "rb");
    ReadResult r;
    r.count = read_header_lines(hdr.get(), max_records);
    r.lines = hdr->lines;
    std::fclose(hdr->file);
    return r;
}

TEST(ReadHeaderLines, JoinsContinuationsAndStopsAtHeaderEnd) {
    const std::string bytes =
        "VER/3.0\r\n"
        "KNP/SC=1000,GD=NAD83\r\n"
        "    PR=MERCATOR,PP=48.0\r\n"
        "CED/SE=1,\r\n"
        "    RE=01\r\n"
        "    ED=02\r\n"
        "\x1a\x00\x04\x01\x81\x00";
    ReadResult r = read_lines(bytes);
    ASSERT_EQ(r.count, 3);
    EXPECT_EQ(r.lines[0], "VER/3.0\r\n");
    // The marker spaces and the inner line end are dropped and a comma is put between the parts,
    // so the record reads as one field list with a single CR LF.
    EXPECT_EQ(r.lines[1], "KNP/SC=1000,GD=NAD83,PR=MERCATOR,PP=48.0\r\n");
    // No second comma after a part that already ends with one.
    EXPECT_EQ(r.lines[2], "CED/SE=1,RE=01,ED=02\r\n");
}

TEST(ReadHeaderLines, ContinuationFirstIsARecordOfItsOwn) {
    // With no record before it to join, the marked line keeps its four spaces and still counts.
    ReadResult r = read_lines("    orphan text\r\nVER/3.0\r\n\x1a");
    ASSERT_EQ(r.count, 2);
    EXPECT_EQ(r.lines[0], "    orphan text\r\n");
    EXPECT_EQ(r.lines[1], "VER/3.0\r\n");
}

// Other writers' headers: CR or LF alone ends a line as CR LF does (records
// keep CR LF, as they are written out again), a tab or a single space
// continues a record like four spaces, keys and field names may be lower
// case, and a line may run past 1 KiB.
TEST(ReadHeaderLines, WhatOtherWritersProduce) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> records;
    };
    const std::string kilo(1500, 'x');
    // White space containing a tab is removed whole, while six plain spaces lose four and leave
    // two in the text. Upper-casing covers the keys and the BSB and K01 field names; values, the !
    // line and the text after CRR/ keep their case. 0x1A ends the header only at the start of a
    // line.
    const Case cases[] = {
        {"CR alone", "VER/3.0\rKNP/SC=1\r    PR=MERCATOR\r\x1a\x00",
         {"VER/3.0\r\n", "KNP/SC=1,PR=MERCATOR\r\n"}},
        {"LF alone", "VER/3.0\nKNP/SC=1\n    PR=MERCATOR\n\x1a\x00",
         {"VER/3.0\r\n", "KNP/SC=1,PR=MERCATOR\r\n"}},
        {"CR LF, a blank line kept", "VER/3.0\r\n\r\nKNP/SC=1\r\n\x1a",
         {"VER/3.0\r\n", "\r\n", "KNP/SC=1\r\n"}},
        {"continued with a tab and with one space",
         "KNP/SC=1\r\n\tPR=MERCATOR\r\n PP=48\r\n  \t GD=NAD83\r\n\x1a",
         {"KNP/SC=1,PR=MERCATOR,PP=48,GD=NAD83\r\n"}},
        {"four spaces are the marker, the rest is text", "CRR/a\r\n      b\r\n\x1a",
         {"CRR/a,  b\r\n"}},
        {"lower-case keys and field names",
         "ver/3.0\r\nbsb/na=lower case name,ra=20,6\r\nk01/fn=a.kap\r\n!cr/comment,ab=1\r\n"
         "CRR/x=1,by the way=2\r\n\x1a",
         {"VER/3.0\r\n", "BSB/NA=lower case name,RA=20,6\r\n", "K01/FN=a.kap\r\n",
          "!cr/comment,ab=1\r\n", "CRR/x=1,by the way=2\r\n"}},
        {"a line of 1500 bytes", "CRR/" + kilo + "\r\nVER/3.0\r\n\x1a",
         {"CRR/" + kilo + "\r\n", "VER/3.0\r\n"}},
        {"0x1A inside a line is text", "CRR/a\x1a b\r\n\x1a", {"CRR/a\x1a b\r\n"}},
    };
    for (const Case& c : cases) {
        ReadResult r = read_lines(c.bytes);
        EXPECT_EQ(r.lines, c.records) << c.what;
    }
}

TEST(ReadHeaderLines, LinesPast64KiBArriveInPieces) {
    std::string long_line = "CRR/" + std::string(70000, 'x');
    ReadResult r = read_lines(long_line + "\r\nVER/3.0\r\n\x1a");
    // The long line takes 4 + 70000 + 2 = 70006 bytes and comes back as pieces of 65536 and 4470,
    // so it counts as two records and VER is the third. No byte is added or lost at the cut.
    ASSERT_EQ(r.count, 3);
    EXPECT_EQ(r.lines[0].size(), 65536u);
    EXPECT_EQ(r.lines[0] + r.lines[1], long_line + "\r\n");
    EXPECT_EQ(r.lines[2], "VER/3.0\r\n");
}

TEST(ReadHeaderLines, CountLimitAndMissingEnd) {
    std::string bytes;
    for (int i = 0; i < 30; ++i) bytes += "REF/" + std::to_string(i) + "\r\n";
    EXPECT_EQ(read_lines(bytes, 10).count, 10);
    // Without 0x1A the reader goes on to the end of the file.
    EXPECT_EQ(read_lines(bytes, 1000).count, 30);
    // An empty file gives zero records, unlike the failure value -1 for a header without a file.
    EXPECT_EQ(read_lines("", 1000).count, 0);
}

TEST(ReadHeaderLines, NoFileIsAFailure) {
    KapHeader hdr;
    EXPECT_EQ(read_header_lines(&hdr, 10), -1);
}

TEST(GetKeyRecord, MatchesFirstThreeCharactersAndReportsPosition) {
    std::vector<std::string> lines = {"!comment\r\n", "VER/3.0\r\n", "KNP/SC=1\r\n", "KNQ/x\r\n",
                                      "KNP/SC=2\r\n"};
    int index = -1;
    // KNP stands at positions 2 and 4 and the first one wins; the comment line counts in the
    // position.
    const std::string* rec = get_key_recordi(lines, "KNP", &index);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(*rec, "KNP/SC=1\r\n");
    EXPECT_EQ(index, 2);
    // Only three characters count.
    EXPECT_EQ(get_key_record(lines, "VERSION"), &lines[1]);
    EXPECT_EQ(get_key_record(lines, "CHT"), nullptr);
    EXPECT_EQ(get_key_record({"VE"}, "VER"), nullptr);
}

TEST(GetKeyValue, FieldsOfAKnpRecord) {
    const std::string knp = "KNP/GD=NAD83,PR=MERCATOR,PP=48.0,SK=0.0\r\n";
    std::string v;
    // SK is the last field, so its value runs to the end of the record and keeps the CR LF.
    ASSERT_TRUE(get_key_value(knp, "SK", 1, &v));
    EXPECT_EQ(v, "0.0\r\n");
    ASSERT_TRUE(get_key_value(knp, "PR", 1, &v));
    EXPECT_EQ(v, "MERCATOR");
    EXPECT_FALSE(get_key_value(knp, "P1", 1, &v));
    // The key before the slash is no field.
    EXPECT_FALSE(get_key_value(knp, "KN", 1, &v));
    EXPECT_FALSE(get_key_value("no slash here", "no", 1, &v));
}

TEST(GetKeyValue, CountJoinsFollowingFieldsAndPositionPointsAtValue) {
    const std::string bsb = "BSB/NA=Chart,RA=1000,800";
    std::string v;
    int pos = -1;
    // A comma separates fields and also the parts of a value, so RA=1000,800 is two pieces and a
    // count of 2 joins them again. The position is an offset into the record text, here 16.
    ASSERT_TRUE(get_key_valuei(bsb, "RA", 2, &v, &pos));
    EXPECT_EQ(v, "1000,800");
    EXPECT_EQ(pos, static_cast<int>(bsb.find("1000")));
    ASSERT_TRUE(get_key_value(bsb, "RA", 1, &v));
    EXPECT_EQ(v, "1000");
    // More fields asked for than the record has: as many as there are.
    ASSERT_TRUE(get_key_value(bsb, "RA", 5, &v));
    EXPECT_EQ(v, "1000,800");
    // Empty fields are skipped, both in the search and in the joining.
    ASSERT_TRUE(get_key_value("BSB/,,RA=5,,7,NA=x", "RA", 2, &v));
    // The empty piece between 5 and 7 uses up none of the count, so 7 is the second piece and NA
    // stays out.
    EXPECT_EQ(v, "5,7");
}

TEST(StrToUpper, ConvertsInPlace) {
    std::string s = "Lambert Conformal conic 1";
    EXPECT_EQ(&BSB_strtoupper(s), &s);
    EXPECT_EQ(s, "LAMBERT CONFORMAL CONIC 1");
}

TEST(FieldNumbers, LongestLeadingNumber) {
    struct Case {
        const char* text;
        int as_int;
        double as_real;
    };
    // Reading stops at the first character that does not fit the type: 1e3 is 1 as an int and 1000
    // as a real. 0x1A gives 0 because hexadecimal is not read. 99999999999 does not fit an int and
    // is held at 2147483647.
    const Case cases[] = {
        {"1000,800", 1000, 1000.0},   {"0.0\r\n", 0, 0.0},        {"-41.5xyz", -41, -41.5},
        {" 12", 12, 12.0},            {"abc", 0, 0.0},            {"", 0, 0.0},
        {"3.07", 3, 3.07},            {"1e3,", 1, 1000.0},        {"+7", 7, 7.0},
        {"99999999999", 2147483647, 99999999999.0},               {".5", 0, 0.5},
        {"-", 0, 0.0},                {"0x1A", 0, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bsb_read_int(c.text), c.as_int) << c.text;
        EXPECT_DOUBLE_EQ(bsb_read_double(c.text), c.as_real) << c.text;
    }
    EXPECT_EQ(bsb_read_int(nullptr), 0);
}

class ExistTest : public testing::Test {
protected:
    vt::TempDir dir;
    std::string resolved;
    std::string err;  // what BSB_exist said, all on standard error

    int exist(const std::string& name) {
        vt::Said said;
        testing::internal::CaptureStdout();
        int r = BSB_exist(name, &resolved, said.context);
        err = said.text;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        return r;
    }
    std::string chart_text(const std::vector<std::string>& records) {
        kaptest::KapBuilder b = kaptest::KapBuilder::chart({{1, 1}}, 4);
        b.records = records;
        return b.build();
    }
};

TEST_F(ExistTest, AppendsKapAndKAPWhenTheNameAloneDoesNotOpen) {
    const std::string good = kaptest::KapBuilder::chart({{1, 2}}, 4).build();
    vt::write_file(dir.file("lower.kap"), good);
    vt::write_file(dir.file("UPPER.KAP"), good);
    vt::write_file(dir.file("exact"), good);
    EXPECT_EQ(exist(dir.file("lower")), 1);
    EXPECT_EQ(resolved, dir.file("lower.kap"));
    EXPECT_EQ(exist(dir.file("UPPER")), 1);
    EXPECT_EQ(resolved, dir.file("UPPER.KAP"));
    EXPECT_EQ(exist(dir.file("exact")), 1);
    EXPECT_EQ(resolved, dir.file("exact"));
    EXPECT_EQ(err, "");
}

// With the reason: the first that is not a missing file, and a name's line
// end or escape shown as a C escape.
TEST_F(ExistTest, NothingOpensPrintsTheNameAndWhy) {
    EXPECT_EQ(exist(dir.file("none")), 0);
    EXPECT_EQ(err, "Unable to open the file " + dir.file("none") +
                       " [.KAP][.kap]: No such file or directory\n");
    EXPECT_EQ(resolved, dir.file("none") + ".KAP");
    EXPECT_EQ(exist(dir.file("two\nlines\x1b[2J")), 0);
    EXPECT_EQ(err, "Unable to open the file " + dir.file("two\\nlines\\x1b[2J") +
                       " [.KAP][.kap]: No such file or directory\n");
    if (geteuid() != 0) {
        vt::write_file(dir.file("locked.kap"), "");
        chmod(dir.file("locked.kap").c_str(), 0);
        EXPECT_EQ(exist(dir.file("locked")), 0);
        EXPECT_EQ(err, "Unable to open the file " + dir.file("locked") +
                           " [.KAP][.kap]: Permission denied\n");
    }
}

// A name that is no regular file is refused in one line at once: a FIFO
// with no writer is never opened to wait on, and its .kap twin is not taken
// in its place.
TEST_F(ExistTest, FifoIsRefusedWithoutWaiting) {
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    vt::write_file(fifo + ".kap", kaptest::KapBuilder::chart({{1, 2}}, 4).build());
    alarm(20);  // a regression waits for ever: the alarm ends the test instead
    EXPECT_EQ(exist(fifo), 0);
    alarm(0);
    EXPECT_EQ(err, "Refusing " + fifo + ": it is a FIFO (named pipe), not a chart file\n");
    EXPECT_EQ(BSB_chart_file(fifo), fifo);
    const std::vector<ChartEntry> expanded = BSB_expand_input(fifo);
    ASSERT_EQ(expanded.size(), 1u);
    EXPECT_EQ(expanded[0].path, fifo);
}

TEST_F(ExistTest, RefusalsAndTheirMessages) {
    struct Case {
        const char* what;
        std::vector<std::string> records;
        const char* message;
    };
    const Case cases[] = {
        {"catalogue, even with KNP", {"VER/3.0", "CHT/NA=x", "KNP/SC=1"},
         "This looks like a .bsb instead of a .kap file\n"},
        {"no KNP", {"VER/3.0", "BSB/RA=1,1"}, "Missing a KNP header line!  Can't process.\n"},
        {"no VER: silent", {"BSB/RA=1,1", "KNP/SC=1"}, ""},
        {"fewer than two records: silent", {"VER/3.0"}, ""},
        {"good", {"VER/3.0", "KNP/SC=1"}, ""},
    };
    for (const Case& c : cases) {
        vt::write_file(dir.file("c.kap"), chart_text(c.records));
        int expected = std::string(c.what) == "good" ? 1 : 0;
        EXPECT_EQ(exist(dir.file("c.kap")), expected) << c.what;
        EXPECT_EQ(err, c.message) << c.what;
    }
}

TEST_F(ExistTest, KnpAfterTheFirstHundredRecordsIsNotSeen) {
    std::vector<std::string> records = {"VER/3.0"};
    for (int i = 0; i < 99; ++i) records.push_back("CED/SE=" + std::to_string(i));
    records.push_back("KNP/SC=1");
    vt::write_file(dir.file("c.kap"), chart_text(records));
    EXPECT_EQ(exist(dir.file("c.kap")), 0);
    EXPECT_EQ(err, "Missing a KNP header line!  Can't process.\n");
}

}  // namespace
