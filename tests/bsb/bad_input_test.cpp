// Broken charts: each is refused with a message and leaves no header behind,
// or, where the damage is readable, opens and reads without leaving the file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "bsb/bsb.h"
#include "bsb/chart_fixture.h"
#include "bsb/kap_builder.h"

namespace {

using kaptest::KapBuilder;
using kaptest::OpenedChart;
using Pixels = std::vector<uint8_t>;

KapBuilder good_chart() {
    std::vector<Pixels> rows;
    for (int r = 0; r < 6; ++r) rows.push_back(Pixels({1, 1, static_cast<uint8_t>(r + 2), 3, 3, 3}));
    return KapBuilder::chart(rows, 4);
}

struct Refusal {
    const char* what;
    std::function<std::string()> make;
    testing::Matcher<std::string> err;  // what standard error must hold
    const char* out;  // what standard output must hold
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.what; }

class RefusedTest : public testing::TestWithParam<Refusal> {};

TEST_P(RefusedTest, FailsWithItsMessageAndNoHeader) {
    const Refusal& c = GetParam();
    OpenedChart chart(c.make());
    EXPECT_EQ(chart.status, -1);
    EXPECT_EQ(chart.image.hdr, nullptr);
    EXPECT_THAT(chart.err, c.err);
    EXPECT_EQ(chart.out, c.out);
}

const char* kSize = "Failed to find size correctly in UDFinit\n";
const char* kMode = "failed to get color mode\nCan't get color mode for BSB file\n";

std::string with(std::function<void(KapBuilder&)> change) {
    KapBuilder b = good_chart();
    change(b);
    return b.build();
}

const Refusal kRefusals[] = {
    {"empty file", [] { return std::string(); }, "Error: (BSB_open) no header records\n", ""},
    {"header without 0x1A", [] { return with([](KapBuilder& b) { b.end_marker = false; }); },
     "Error: (BSB_open) header end marker (0x1A) not found\n", ""},
    {"cut inside the header",
     [] { return good_chart().build().substr(0, 40); },
     "Error: (BSB_open) header end marker (0x1A) not found\n", ""},
    {"cut right after the header end",
     [] {
         std::string s = good_chart().build();
         return s.substr(0, s.find('\x1a') + 3);
     },
     "Error: (BSB_open) file ends before its raster data\n", ""},
    {"cut inside the rows",
     [] {
         std::string s = good_chart().build();
         return s.substr(0, s.size() - 30);
     },
     testing::AllOf(testing::StartsWith("Error: (BSB_open) row index offset "),
                    testing::EndsWith(" lies outside the file\n")),
     ""},
    {"index pointer beyond the end", [] { return with([](KapBuilder& b) { b.pointer = 0x7FFFFFF0; }); },
     "Error: (BSB_open) row index offset 2147483632 lies outside the file\n", ""},
    {"index pointer into the header", [] { return with([](KapBuilder& b) { b.pointer = 4; }); },
     "Error: (BSB_open) row index offset 4 lies outside the file\n", ""},
    {"index with too few entries",
     [] {
         std::string s = good_chart().build();
         // Point at the last entry, as if the table had one.
         uint32_t at = static_cast<uint32_t>(s.size() - 8);
         s.resize(s.size() - 4);
         kaptest::put_be32(&s, at);
         return s;
     },
     "Error: (BSB_open) row index has 1 entries, 6 needed\n", ""},
    {"index entry beyond the end",
     [] { return with([](KapBuilder& b) { b.entries[3] = 0xFFFFFF00u; }); },
     "Error: (BSB_open) row index entry 3 points outside the raster data\n", ""},
    {"index entry into the header", [] { return with([](KapBuilder& b) { b.entries[0] = 2; }); },
     "Error: (BSB_open) row index entry 0 points outside the raster data\n", ""},
    {"IFM 8", [] { return with([](KapBuilder& b) { b.set_record("IFM", "IFM/8"); }); }, kMode, ""},
    {"IFM 0", [] { return with([](KapBuilder& b) { b.set_record("IFM", "IFM/0"); }); }, kMode, ""},
    {"no IFM and depth byte 9",
     [] {
         return with([](KapBuilder& b) {
             b.drop_record("IFM");
             b.depth_byte = 9;
         });
     },
     kMode, ""},
    {"OST 0", [] { return with([](KapBuilder& b) { b.set_record("OST", "OST/0"); }); },
     "Error: (BSB_open) bad OST value 0\n", ""},
    {"no VER", [] { return with([](KapBuilder& b) { b.drop_record("VER"); }); },
     "Error: (BSB_open) no VER record\n", ""},
    {"no BSB record", [] { return with([](KapBuilder& b) { b.drop_record("BSB"); }); },
     "couldn't find BSB line\n", kSize},
    {"no RA field", [] { return with([](KapBuilder& b) { b.set_record("BSB", "BSB/NA=x,NU=1"); }); },
     "failed to find code RA\n", kSize},
    {"RA 0", [] { return with([](KapBuilder& b) { b.set_record("BSB", "BSB/NA=x,RA=0,0"); }); }, "",
     kSize},
    {"RA with one value", [] { return with([](KapBuilder& b) { b.set_record("BSB", "BSB/RA=6"); }); },
     "", kSize},
    {"RA negative", [] { return with([](KapBuilder& b) { b.set_record("BSB", "BSB/RA=-6,6"); }); },
     "", kSize},
    {"RA taller than the file holds",
     [] { return with([](KapBuilder& b) { b.set_record("BSB", "BSB/RA=6,100000"); }); },
     "Error: (BSB_open) raster size 6x100000 is more than the file can hold\n", ""},
    {"RA absurdly wide",
     [] { return with([](KapBuilder& b) { b.set_record("BSB", "BSB/RA=2000000000,6"); }); },
     "Error: (BSB_open) raster size 2000000000x6 is more than the file can hold\n", ""},
    {"RA wider than the data could code",
     [] { return with([](KapBuilder& b) { b.set_record("BSB", "BSB/RA=131072,6"); }); },
     "Error: (BSB_open) raster size 131072x6 is more than the file can hold\n", ""},
    {"no KNP", [] { return with([](KapBuilder& b) { b.drop_record("KNP"); }); },
     "Error: (BSB_open) no KNP record\n", ""},
};

INSTANTIATE_TEST_SUITE_P(Broken, RefusedTest, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<Refusal>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p)
                                 name.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
                             return name;
                         });

TEST(BadInput, MissingFile) {
    vt::TempDir dir;
    BSBimage image;
    testing::internal::CaptureStderr();
    EXPECT_EQ(BSB_open(dir.file("none.kap"), &image), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: (BSB_open) fopen failed\n");
    EXPECT_EQ(image.hdr, nullptr);
}

// Damage the reader can live with: the chart opens and its rows read.
TEST(BadInput, ReadableOddities) {
    struct Case {
        const char* what;
        std::function<void(KapBuilder&)> change;
        int records;
    };
    const Case cases[] = {
        {"a line longer than 499 bytes",
         [](KapBuilder& b) { b.records.insert(b.records.begin() + 1, "CRR/" + std::string(1200, 'a')); },
         KapBuilder::kBaseRecords + 15 + 3},
        {"a continuation line first",
         [](KapBuilder& b) { b.records.insert(b.records.begin(), "    orphan"); }, KapBuilder::kBaseRecords + 15 + 1},
        {"RGB records with junk",
         [](KapBuilder& b) { b.records.push_back("RGB/x,y"); }, KapBuilder::kBaseRecords + 15 + 1},
    };
    for (const Case& c : cases) {
        KapBuilder b = good_chart();
        c.change(b);
        OpenedChart chart(b.build());
        ASSERT_EQ(chart.status, 0) << c.what << chart.err;
        EXPECT_EQ(chart.hdr().num_lines(), c.records) << c.what;
        EXPECT_EQ(kaptest::stored_row(BSB_get_preread_row, 5, &chart.image), Pixels({1, 1, 7, 3, 3, 3}))
            << c.what;
    }
}

// Every prefix of a chart, and every single-byte change of its raster and
// index: opening either refuses with a message or gives a chart whose rows
// all read.
TEST(BadInput, CutsAndFlipsNeverLeaveTheFile) {
    const std::string whole = good_chart().build();
    const size_t raster = whole.find('\x1a') + 3;
    std::vector<std::string> variants;
    for (size_t len = 0; len < whole.size(); ++len) variants.push_back(whole.substr(0, len));
    for (size_t i = raster; i < whole.size(); ++i)
        for (unsigned char flip : {0x00, 0x80, 0xFF}) {
            std::string s = whole;
            s[i] = static_cast<char>(flip);
            variants.push_back(s);
        }
    vt::TempDir dir;
    int opened = 0, refused = 0;
    std::vector<unsigned char> buf(7);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (size_t i = 0; i < variants.size(); ++i) {
        // A new file each time: rewriting one in place is slow on some file
        // systems.
        const std::string path = dir.file(std::to_string(i) + ".kap");
        vt::write_file(path, variants[i]);
        BSBimage image;
        if (BSB_open(path, &image) != 0) {
            ++refused;
            EXPECT_EQ(image.hdr, nullptr);
            continue;
        }
        ++opened;
        for (int compressed : {0, 1}) {
            BSB_free_image(&image);
            image.hdr->compressed = compressed;
            for (int r = 0; r < image.height; ++r) {
                EXPECT_NE(BSB_get_preread_row(r, buf.data(), &image), nullptr);
                EXPECT_NE(BSB_getnormalrow(r, buf.data(), &image), nullptr);
                if (!compressed) {
                    EXPECT_NE(BSB_get_cached_row(r, &image), nullptr);
                }
            }
        }
        BSB_close(&image);
    }
    const std::string messages =
        testing::internal::GetCapturedStderr() + testing::internal::GetCapturedStdout();
    EXPECT_GT(opened, 0);
    // Every refusal says why.
    EXPECT_GE(std::count(messages.begin(), messages.end(), '\n'), refused);
}

}  // namespace
