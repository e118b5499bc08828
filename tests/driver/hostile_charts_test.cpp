// Hostile charts through the built program: tiny files that ask for huge
// buffers, headers with absurd sizes, a raster too large to convert within
// the memory limit, a stray byte among a row's runs, and runs under a limit
// on the memory the program may have. Each ends with status 0 or 1 and its
// one line, within about 1 GiB, and leaves nothing but its finished output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "bsb/kap_builder.h"
#include "driver/loop_support.h"
#include "support/test_support.h"
#include "support/turned_chart.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

constexpr double kPeakLimitKiB = 1024.0 * 1024.0;  // 1 GiB

std::set<std::string> listing(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The format's options and the output's name.
std::vector<std::string> format_args(const std::string& format, const std::string& out) {
    if (format == "kap") return {"-s", "EPSG:4326", "-o", out + ".kap"};
    if (format == "tif") return {"-t", "-s", "EPSG:4326", "-o", out + ".tif"};
    if (format == "raw") return {"-r", "-s", "EPSG:4326", "-o", out + ".raw"};
    return {"-m", "-o", out + ".mbtiles"};
}

struct ProgramRun {
    vt::RunResult result;
    double peak_kib = -1.0;  // the program's largest resident set; -1 when not measured
};

// The program on one chart in dir, its peak memory measured by /usr/bin/time
// (outside the sanitizers, whose own memory would be counted); prefix runs
// the program under another (a limit on its memory).
ProgramRun convert(const std::string& dir, const std::string& chart, const std::string& format,
            const std::vector<std::string>& prefix = {}) {
    std::vector<std::string> argv = prefix;
    const std::string peak = dir + "/../peak";
    const bool measured = !kSanitized && vt::file_exists("/usr/bin/time");
    if (measured) argv.insert(argv.begin(), {"/usr/bin/time", "-f", "%M", "-o", peak});
    argv.push_back(vt::vorenza_bin());
    for (const std::string& a : format_args(format, dir + "/out")) argv.push_back(a);
    argv.push_back(chart);
    ProgramRun run;
    run.result = vt::run_program(argv, "", dir);
    if (measured && vt::file_exists(peak)) {
        run.peak_kib = std::atof(vt::read_file(peak).c_str());
        std::remove(peak.c_str());
    }
    return run;
}

// A chart of width x height turned by 30 degrees whose rows code in few bytes
// each (four runs): a raster of about a gigabyte from a file of a few hundred
// kilobytes, which no conversion can hold a band of within the limit. The
// geography is that of a small turned chart, its REF pixels scaled up.
std::string big_turned_chart(int width, int height) {
    constexpr int kScale = 100;
    synth::ChartSpec s = synth::sk_one_degree_off(width / kScale, height / kScale);
    s.skew = 30.0;
    s.xres = s.yres = 20.0 * kScale;
    const synth::TurnedChart small = synth::make_turned_chart(s, 30.0);
    kaptest::KapBuilder b;
    b.depth_byte = 4;
    for (const std::string& record : small.builder.records) {
        int n = 0, x = 0, y = 0;
        char rest[128];
        if (std::sscanf(record.c_str(), "REF/%d,%d,%d,%127s", &n, &x, &y, rest) == 4)
            b.records.push_back("REF/" + std::to_string(n) + "," + std::to_string(x * kScale) + "," +
                                std::to_string(y * kScale) + "," + rest);
        else if (record.compare(0, 4, "BSB/") == 0)
            b.records.push_back("BSB/NA=Big,NU=1,RA=" + std::to_string(width) + "," +
                                std::to_string(height) + ",DU=254");
        else
            b.records.push_back(record);
    }
    const int quarter = width / 4;
    for (int r = 0; r < height; ++r) {
        std::string row = kaptest::code_row_number(static_cast<uint32_t>(r + 1));
        for (int k = 0; k < 4; ++k)
            row += kaptest::code_run(1 + (r + k) % 15, static_cast<uint64_t>(k < 3 ? quarter : width - 3 * quarter), 4);
        row.push_back('\0');
        b.rows.push_back(std::move(row));
    }
    return b.build();
}

// A chart whose BSB record claims a raster no file of its size could hold.
std::string absurd_size_chart() {
    kaptest::KapBuilder b = kaptest::KapBuilder::chart({std::vector<uint8_t>(64, 3)}, 4);
    b.set_record("BSB", "BSB/NA=Absurd,NU=1,RA=120000,120000,DU=254");
    return b.build();
}

// Row 10 of a chart with one extra 0 byte among its runs, the index as it
// was before the byte: as GDAL does, the chart reads as if it were not there.
std::string stray_zero_chart(bool stray) {
    std::vector<std::vector<uint8_t>> pixels(40, std::vector<uint8_t>(300));
    for (size_t r = 0; r < pixels.size(); ++r)
        for (size_t c = 0; c < pixels[r].size(); ++c)
            pixels[r][c] = static_cast<uint8_t>(1 + (c / 7 + r) % 12);
    kaptest::KapBuilder clean = kaptest::KapBuilder::chart(pixels, 4);
    if (!stray) return clean.build();
    kaptest::KapBuilder b = clean;
    const std::string& row = clean.rows[9];
    b.rows[9] = row.substr(0, 4) + std::string(1, '\0') + row.substr(4);
    for (size_t r = 0; r < clean.rows.size(); ++r) b.entries[r] = clean.row_offset(r);
    return b.build();
}

struct Case {
    const char* what;
    std::string chart;  // a file of the shared hostile charts, or made in the test
    std::string format;
    int status;
    const char* line;  // a line the program must write (part of it)
};

class Hostile : public testing::Test {
protected:
    static void SetUpTestSuite() {
        made_ = new vt::TempDir;
        vt::write_file(made_->file("big_turned.kap"), big_turned_chart(40000, 26000));
        vt::write_file(made_->file("absurd.kap"), absurd_size_chart());
        vt::write_file(made_->file("stray.kap"), stray_zero_chart(true));
        vt::write_file(made_->file("clean.kap"), stray_zero_chart(false));
    }
    static void TearDownTestSuite() {
        delete made_;
        made_ = nullptr;
    }
    static std::string made(const std::string& name) { return made_->file(name); }
    static std::string shared(const std::string& name) { return vt::shared_dir() + "/hostile/" + name; }

    static vt::TempDir* made_;
};

vt::TempDir* Hostile::made_ = nullptr;

TEST_F(Hostile, OneLineAStatusAndNothingLeft) {
    const std::string badalloc = shared("mbtiles_badalloc.KAP"), big = shared("mbtiles_536MB.KAP");
    if (!vt::file_exists(badalloc) || !vt::file_exists(big)) GTEST_SKIP() << "no shared hostile charts";
    const std::vector<Case> cases = {
        {"a 1,115-byte chart asking the tiles for 48 GiB", badalloc, "mbtiles", 1,
         "mbtiles_badalloc.KAP: converting it would need "},
        {"a 1,129-byte chart whose tiles took 536 MB", big, "mbtiles", 0, "309649 x 199 pixels"},
        {"an absurd raster size, KAP", made("absurd.kap"), "kap", 1,
         "raster size 120000x120000 is more than the file can hold"},
        {"an absurd raster size, TIFF", made("absurd.kap"), "tif", 1,
         "raster size 120000x120000 is more than the file can hold"},
        {"an absurd raster size, raw", made("absurd.kap"), "raw", 1,
         "raster size 120000x120000 is more than the file can hold"},
        {"an absurd raster size, tiles", made("absurd.kap"), "mbtiles", 1,
         "raster size 120000x120000 is more than the file can hold"},
        {"a gigabyte raster turned 30 degrees, KAP", made("big_turned.kap"), "kap", 1,
         "big_turned.kap: converting it would need "},
        {"a gigabyte raster turned 30 degrees, TIFF", made("big_turned.kap"), "tif", 1,
         "big_turned.kap: converting it would need "},
        {"a gigabyte raster turned 30 degrees, raw", made("big_turned.kap"), "raw", 1,
         "big_turned.kap: converting it would need "},
        {"a gigabyte raster turned 30 degrees, tiles", made("big_turned.kap"), "mbtiles", 1,
         "Refusing "},
        {"a stray 0 byte in row 10", made("stray.kap"), "kap", 0, "finished file 1 of 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vt::TempDir dir;
        const ProgramRun run = convert(dir.path(), c.chart, c.format);
        EXPECT_EQ(run.result.status, c.status) << run.result.err;
        EXPECT_TRUE(contains(run.result.err, c.line)) << run.result.err;
        if (run.peak_kib >= 0) {
            EXPECT_LT(run.peak_kib, kPeakLimitKiB);
        }
        const std::set<std::string> want =
            c.status == 0 ? std::set<std::string>{"out." + c.format} : std::set<std::string>{};
        EXPECT_EQ(listing(dir.path()), want);
    }
}

// The stray byte changes nothing the conversion writes.
TEST_F(Hostile, AStrayZeroConvertsAsTheChartWithoutIt) {
    vt::TempDir stray, clean;
    ASSERT_EQ(convert(stray.path(), made("stray.kap"), "kap").result.status, 0);
    ASSERT_EQ(convert(clean.path(), made("clean.kap"), "kap").result.status, 0);
    EXPECT_EQ(vt::read_file(stray.file("out.kap")), vt::read_file(clean.file("out.kap")));
}

// Memory that runs out wherever it runs out (a thread, a tile, a row
// buffer) ends the run with its one line and status 1, never a crash, and
// leaves no temporary. The sanitizers need more address space than any of
// these limits.
TEST_F(Hostile, MemoryRunningOutIsOneLine) {
    if (kSanitized) GTEST_SKIP() << "address space limits do not work under the sanitizers";
    const std::string chart = vt::shared_dir() + "/charts/14771_1.KAP";
    if (!vt::file_exists(chart) || !vt::file_exists("/usr/bin/prlimit")) GTEST_SKIP();
    const std::vector<std::pair<std::string, int>> runs = {
        {"mbtiles", 60}, {"mbtiles", 150}, {"mbtiles", 250}, {"mbtiles", 400},
        {"kap", 60},     {"kap", 150},     {"tif", 250}};
    for (const auto& [format, mib] : runs) {
        {
            SCOPED_TRACE(format + " within " + std::to_string(mib) + " MiB");
            vt::TempDir dir;
            const ProgramRun run = convert(dir.path(), chart, format,
                                    {"/usr/bin/prlimit", "--as=" + std::to_string(mib << 20)});
            const vt::RunResult& r = run.result;
            ASSERT_TRUE(r.status == 0 || r.status == 1) << r.status << r.err;
            const std::set<std::string> names = listing(dir.path());
            if (r.status == 0) {
                std::set<std::string> written{"out." + format};
                if (format == "tif") written.insert("out.tifw");
                EXPECT_EQ(names, written);
                continue;
            }
            EXPECT_TRUE(names.empty()) << *names.begin();
            EXPECT_TRUE(contains(r.err, "Failed to convert") || contains(r.err, "Failed to write"))
                << r.err;
            EXPECT_FALSE(contains(r.err, "terminate called")) << r.err;
            EXPECT_FALSE(contains(r.err, "libpng")) << r.err;
        }
    }
}

// Whatever a conversion throws (here from its progress report, at a row in
// the middle) fails that chart with the exception's one line: the loop goes
// on with the next chart, and the failed chart leaves no file, temporary or
// other.
TEST(ThrownInAConversion, FailsTheChartInOneLine) {
    struct Thrown {
        const char* what;
        std::function<void()> raise;
        const char* line;
    };
    const Thrown thrown[] = {
        {"bad_alloc", [] { throw std::bad_alloc(); }, "out of memory"},
        {"length_error", [] { throw std::length_error("vector::_M_default_append"); },
         "vector::_M_default_append"},
        {"anything", [] { throw 42; }, "an unknown error"},
    };
    for (const Thrown& t : thrown) {
        for (const std::string type : {"kap", "tiff", "raw", "mbtiles"}) {
            SCOPED_TRACE(std::string(t.what) + " " + type);
            vt::TempDir dir;
            const std::string first = looptest::sample_chart(dir, "first.kap");
            const std::string second = looptest::sample_chart(dir, "second.kap");
            const std::set<std::string> charts = listing(dir.path());
            looptest::LoopRun run(type);
            int calls = 0;
            run.hooks.progress = [&](int done, int) {
                if (done == 5 && calls++ == 0) t.raise();
            };
            std::vector<ChartEnd> ends;
            run.hooks.ended = [&](const ChartEnd& end) { ends.push_back(end); };
            const std::string out = dir.file(type == "mbtiles" ? "out.mbtiles" : "out");
            int status = 0;
            if (type == "mbtiles") {
                run.job.inputs = {first, second};
                run.job.num_inputs = 2;
                run.job.outname = out;
                testing::internal::CaptureStderr();
                status = convert_to_tiles(&run.job, run.hooks);
                run.err = testing::internal::GetCapturedStderr();
            } else if (type == "raw") {
                // A raw output's name is asked for: one chart, named.
                status = run.run({first}, out);
            } else {
                status = run.run({first, second}, "", "_x");
            }
            EXPECT_EQ(status, 1) << run.err;
            EXPECT_TRUE(contains(run.err, "Failed to convert " + first + ": " + t.line)) << run.err;
            ASSERT_FALSE(ends.empty());
            EXPECT_EQ(ends[0].result, ChartEnd::Result::failed);
            EXPECT_EQ(ends[0].reason, t.line);
            // Tiles: the set goes with the chart that failed in it. KAP and
            // TIFF: the next chart is converted.
            std::set<std::string> want = charts;
            if (type == "kap" || type == "tiff") {
                ASSERT_EQ(ends.size(), 2u);
                EXPECT_EQ(ends[1].result, ChartEnd::Result::converted) << ends[1].reason;
                want.insert(std::filesystem::path(ends[1].output).filename().string());
                if (type == "tiff") want.insert("second_x.tifw");
            }
            EXPECT_EQ(listing(dir.path()), want);
        }
    }
}

}  // namespace
