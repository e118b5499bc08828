// kapdump: its summary lines, the rasters it writes, its refusals, and the
// seven real charts decoded pixel for pixel like GDAL decodes them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "bsb/bsb.h"
#include "reproject/context.h"
#include "bsb/kap_builder.h"
#include "support/test_support.h"

namespace {

using kaptest::KapBuilder;
using Pixels = std::vector<uint8_t>;

// Runs kapdump as a program and checks its output against three sources: small charts whose pixels
// are written out in the test, the reader library called directly, and GDAL's decoding of the real
// charts. The tests call the tool through kapdump() and, where single values matter, pass its
// standard output to parse(), which fills a Summary. Large rasters go to a ScratchDir and are
// compared block by block.
struct Summary {
    std::vector<std::string> keys;  // "key: value" lines in order, keys only
    std::map<std::string, std::string> values;
    std::vector<std::string> rgb, records;
};

// Splits kapdump's output; lines without ": " are kept under the key "".
Summary parse(const std::string& out) {
    Summary s;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        // The first ": " splits the line, so a value that holds another one stays whole.
        size_t colon = line.find(": ");
        std::string key = colon == std::string::npos ? "" : line.substr(0, colon);
        std::string value = colon == std::string::npos ? line : line.substr(colon + 2);
        // rgb and record lines repeat, so they go into lists in printed order; in the values map
        // each would overwrite the one before.
        if (key == "rgb") {
            s.rgb.push_back(value);
        } else if (key == "record") {
            s.records.push_back(value);
        } else {
            s.keys.push_back(key);
            s.values[key] = value;
        }
    }
    return s;
}

// Puts the tool's path in front, so callers give just the options and files.
vt::RunResult kapdump(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {vt::tool_bin("kapdump")};
    argv.insert(argv.end(), args.begin(), args.end());
    return vt::run_program(argv);
}

TEST(Kapdump, SummaryOfAChart) {
    vt::TempDir dir;
    KapBuilder b = KapBuilder::chart({{1, 2, 3}, {3, 3, 1}}, 2);
    // The leading blanks make the second line a continuation. The reader joins it to the first
    // with a comma, so the two lines count as one record, CED/SE=1,ED=02.
    b.records.push_back("CED/SE=1");
    b.records.push_back("    ED=02");
    vt::write_file(dir.file("small.kap"), b.build());
    // The name without its extension is resolved by the reader.
    vt::RunResult r = kapdump({dir.file("small")});
    ASSERT_EQ(r.status, 0) << r.err;
    const Summary s = parse(r.out);
    const std::vector<std::string> first = {"file",   "version",  "depth",      "width",
                                            "height", "raw_width", "raw_height", "ost",
                                            "skew_angle", "ncolors", "color_min", "color_max",
                                            "index_offset", "records"};
    // The range below takes first.size() keys from the front, so a shorter summary has to stop the
    // test here. Further keys may follow these.
    ASSERT_GE(s.keys.size(), first.size());
    EXPECT_EQ(std::vector<std::string>(s.keys.begin(), s.keys.begin() + first.size()), first);
    const std::string text = vt::read_file(dir.file("small.kap"));
    // The file ends with one 4-byte offset for each of the two rows and a 4-byte pointer to that
    // index, so the index starts 12 bytes before the end.
    const std::map<std::string, std::string> expected = {
        {"file", dir.file("small.kap")},
        {"version", "3"},
        {"depth", "2"},
        {"width", "3"},
        {"height", "2"},
        {"raw_width", "3"},
        {"raw_height", "2"},
        {"ost", "1"},
        {"skew_angle", "0"},
        {"ncolors", "4"},
        {"color_min", "1"},
        {"color_max", "3"},
        {"index_offset", std::to_string(text.size() - 4 - 2 * 4)},
        {"records", std::to_string(KapBuilder::kBaseRecords + 3 + 1)},
    };
    for (const auto& [key, value] : expected) EXPECT_EQ(s.values.at(key), value) << key;
    EXPECT_EQ(s.rgb, std::vector<std::string>({"0 255 255 255", "1 1 2 3", "2 2 2 3", "3 3 2 3",
                                               "4 0 0 0"}));
    ASSERT_EQ(s.records.size(), KapBuilder::kBaseRecords + 3 + 1);
    EXPECT_EQ(s.records.front(), "VER/3.0");
    EXPECT_EQ(s.records.back(), "CED/SE=1,ED=02");
}

TEST(Kapdump, RawAndRotatedRasters) {
    vt::TempDir dir;
    // The values run from 1 to 7, which fits depth 3 and leaves 0 free to mark pixels outside the
    // raster. Neighbours differ by 2 along a row and by 1 down a column, modulo 7, so a shifted or
    // swapped pixel shows. The top row is 1 3 5 7 2 4 6 1.
    std::vector<Pixels> rows(5, Pixels(8));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 8; ++x) rows[y][x] = static_cast<uint8_t>(1 + (x * 2 + y) % 7);
    KapBuilder b = KapBuilder::chart(rows, 3);
    // The skew of 90 degrees swaps the reported size: the stored 8 by 5 raster becomes 5 wide and
    // 8 high, while raw_width and raw_height keep the stored numbers.
    b.set_record("KNP", "KNP/SC=1000,PR=MERCATOR,PP=0,SK=90");
    b.drop_record("REF");
    for (const char* ref : {"REF/1,0,0,9.0,-10.0", "REF/2,1000,0,10.0,-10.0", "REF/3,0,1000,9.0,-9.0",
                            "REF/4,1000,1000,10.0,-9.0"})
        b.records.push_back(ref);
    vt::write_file(dir.file("skew.kap"), b.build());
    vt::RunResult r = kapdump({"--raw", dir.file("raw.bin"), "--rotated", dir.file("rot.bin"),
                               dir.file("skew.kap")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nskew_angle: 90\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nwidth: 5\nheight: 8\nraw_width: 8\nraw_height: 5\n"), std::string::npos);

    // The raw file is the stored rows end to end with no header or padding, 40 bytes here.
    std::string raw;
    for (const Pixels& row : rows) raw.append(row.begin(), row.end());
    EXPECT_EQ(vt::read_file(dir.file("raw.bin")), raw);

    BSBimage image;
    // The captured text is dropped; capturing keeps whatever the reader prints on stderr out of
    // the test's output.
    testing::internal::CaptureStderr();
    ASSERT_EQ(BSB_open(dir.file("skew.kap"), &image, Context{}), 0);
    std::string rotated;
    std::vector<unsigned char> buf(5);
    for (int row = 0; row < 8; ++row) {
        ASSERT_EQ(BSB_getrow(row, buf.data(), &image), 0);
        rotated.append(buf.begin(), buf.end());
    }
    BSB_close(&image);
    testing::internal::GetCapturedStderr();
    // Tool and library could share a mistake and still agree here, so the next checks go back to
    // the stored pixels: rotated row 1 starts with rows[0][7], which is 1, and row 2 with
    // rows[0][6], which is 6.
    EXPECT_EQ(vt::read_file(dir.file("rot.bin")), rotated);
    // Turned by 90 degrees the stored top row runs down the left edge, its
    // last pixel first (rotated row 0 falls just outside the stored raster).
    for (int y = 1; y < 8; ++y) EXPECT_EQ(static_cast<uint8_t>(rotated[5 * y]), rows[0][8 - y]) << y;
    EXPECT_EQ(rotated.substr(0, 5), std::string(5, '\0'));
}

TEST(Kapdump, RefusalsExitWithOne) {
    vt::TempDir dir;
    vt::RunResult r = kapdump({dir.file("absent")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Unable to open the file " + dir.file("absent") +
                         " [.KAP][.kap]: No such file or directory\n");
    EXPECT_EQ(r.out, "");

    // The record is overwritten after the chart is built, so the depth is the one thing wrong with
    // this file.
    KapBuilder b = KapBuilder::chart({{1, 1}}, 4);
    b.set_record("IFM", "IFM/8");
    vt::write_file(dir.file("bad.kap"), b.build());
    r = kapdump({dir.file("bad.kap")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Can't get color mode for BSB file: the IFM record gives 8, not 1 to 7\n");
    EXPECT_EQ(r.out, "");

    // No file, an unknown option, two files, and an option without its value. Each must give the
    // usage text rather than a message about a file.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {}, {"--bogus", dir.file("bad.kap")}, {"a", "b"}, {"--raw"}}) {
        r = kapdump(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("usage: kapdump"), std::string::npos);
    }
}

// Room for the large rasters of the real charts: in memory when the system
// has a memory file system, as writing them to disk costs far more time than
// decoding them.
class ScratchDir {
public:
    ScratchDir() {
        // With an error code, is_directory gives false for a missing path instead of throwing, and
        // the system's temporary directory is used.
        std::error_code ec;
        const bool shm = std::filesystem::is_directory("/dev/shm", ec);
        std::string tmpl =
            (shm ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path()) /
            "vorenza-charts-XXXXXX";
        // mkdtemp replaces the six X's in place, so tmpl must be a writable string and holds the
        // real name only after the call.
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~ScratchDir() {
        // The error code keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would remove the directory while the other object still uses it.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The real charts: kapdump's stored raster equals GDAL's decoding (GDAL gives
// the colour index minus 1 and ignores the skew).
class RealChartTest : public testing::TestWithParam<const char*> {};

TEST_P(RealChartTest, RawRasterEqualsGdal) {
    const std::string gdal = "/usr/bin/gdal_translate";
    if (!vt::file_exists(gdal)) GTEST_SKIP() << "gdal_translate not installed";
    const std::string chart = vt::shared_dir() + "/charts/" + GetParam();
    ScratchDir dir;
    vt::RunResult r = kapdump({"--raw", dir.file("ours.bin"), chart});
    ASSERT_EQ(r.status, 0) << r.err;
    const Summary s = parse(r.out);
    const long width = std::stol(s.values.at("raw_width")), height = std::stol(s.values.at("raw_height"));

    // ENVI output is bare pixel bytes with the header in a separate file, so it can be compared
    // with the raw raster byte for byte.
    vt::RunResult g = vt::run_program({gdal, "-q", "-of", "ENVI", chart, dir.file("gdal.bin")});
    ASSERT_EQ(g.status, 0) << g.err;

    std::ifstream ours(dir.file("ours.bin"), std::ios::binary), theirs(dir.file("gdal.bin"), std::ios::binary);
    std::vector<char> a(1 << 20), b(1 << 20);
    long pos = 0;
    // A short last block sets the stream's fail state, but gcount still gives its length, so its
    // bytes are compared. The next read gives 0 and ends the loop.
    for (;;) {
        ours.read(a.data(), static_cast<std::streamsize>(a.size()));
        theirs.read(b.data(), static_cast<std::streamsize>(b.size()));
        ASSERT_EQ(ours.gcount(), theirs.gcount()) << "sizes differ after byte " << pos;
        const long n = ours.gcount();
        for (long i = 0; i < n; ++i) {
            const uint8_t mine = static_cast<uint8_t>(a[i]);
            // The cast to unsigned comes before the addition because char may be signed; the outer
            // cast keeps the sum in one byte. GDAL's 0 stands for stored colour 1.
            const uint8_t expected = static_cast<uint8_t>(static_cast<uint8_t>(b[i]) + 1);
            if (mine != expected) {
                FAIL() << "row " << (pos + i) / width << " column " << (pos + i) % width << ": "
                       << int(mine) << ", GDAL " << int(expected);
            }
        }
        pos += n;
        if (n == 0) break;
    }
    // Two files cut short at the same byte would have matched so far; the total shows that the
    // whole raster was there.
    EXPECT_EQ(pos, width * height);
}

INSTANTIATE_TEST_SUITE_P(Charts, RealChartTest,
                         testing::Values("11361_2.KAP", "11370_2.KAP", "12205_12.KAP", "14771_1.KAP",
                                         "14982_1.KAP", "16004_1.KAP", "NZ61401.KAP"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, so 11361_2.KAP becomes 11361_2_KAP.
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
