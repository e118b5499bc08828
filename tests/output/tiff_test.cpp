// TIFF output: the name question, opening with its retries, the world file,
// tags and colour map.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "driver/output_names.h"
#include "output/naming.h"
#include "output/output.h"
#include "output/sinks.h"
#include "reproject/raster_source.h"
#include "support/said.h"
#include "support/test_support.h"

namespace {

// The chart a conversion reads, which no output may be.
std::string chart_being_read;

struct Captured {
    std::string out, err;
};

// Runs f with this process's standard output and error redirected and returns what was written to
// each. gtest allows one capture per stream at a time, so f must not start its own, and f has to
// return normally for both captures to be ended.
template <typename F>
Captured capture(F&& f) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    f();
    Captured c;
    c.err = testing::internal::GetCapturedStderr();
    c.out = testing::internal::GetCapturedStdout();
    return c;
}

// Sets the cell sizes and the origin only; a test that writes rows sets ncols and nrows itself.
Grid grid(double xsize, double ysize, double ulx, double uly) {
    Grid h;
    h.xsize = xsize;
    h.ysize = ysize;
    h.ulx = ulx;
    h.uly = uly;
    return h;
}

// The world file's name is the whole output name plus "w", with or without an extension. Sizes and
// origin are printed to ten decimals, so 0.000123456789012 comes out as 0.0001234568.
TEST(WorldFile, SixLinesBesideTheOutput) {
    struct Case {
        const char* name;
        const char* world;
        Grid hdr;
        const char* text;
    } cases[] = {
        {"out.tif", "out.tifw", grid(10, -10, 500000, 4000000),
         "10.0000000000\n0.000000\n0.000000\n-10.0000000000\n500000.0000000000\n4000000.0000000000\n"},
        {"out", "outw", grid(0.000123456789012, -0.000123456789012, -75.5, 45.25),
         "0.0001234568\n0.000000\n0.000000\n-0.0001234568\n-75.5000000000\n45.2500000000\n"},
    };
    for (Case& c : cases) {
        vt::TempDir dir;
        StagedFile world;
        vt::Said said;
        EXPECT_EQ(write_world_file(c.hdr, dir.file(c.name), &world, said.context), 0);
        // A successful write leaves the text in the staged file; nothing stands at the final name
        // until commit.
        EXPECT_FALSE(vt::file_exists(dir.file(c.world))) << "named with the finished image";
        EXPECT_EQ(world.commit(), 0);
        EXPECT_EQ(vt::read_file(dir.file(c.world)), c.text) << c.name;
        EXPECT_EQ(said.text, "outfilename is " + dir.file(c.name) + "\nwriting world file " +
                               dir.file(c.world) + "\n");
    }
}

TEST(WorldFile, MissingNameOrDirectoryIsReportedOnly) {
    const Grid g = grid(1, -1, 0, 0);
    StagedFile world;
    vt::Said said;
    EXPECT_EQ(write_world_file(g, "", &world, said.context), -1);
    // take() also empties the record, so the comparison further down sees the second call's
    // messages alone. An empty name is refused before the "outfilename is" line is said.
    EXPECT_EQ(said.take(), "unable to write a world file\n");

    vt::TempDir dir;
    // The folder "gone" is never made, so the open fails; the message names the world file, with
    // its added "w", and not the image.
    const std::string lost = dir.file("gone/out.tif");
    EXPECT_EQ(write_world_file(g, lost, &world, said.context), -1);
    EXPECT_EQ(said.text, "outfilename is " + lost + "\nunable to open world file " + lost +
                         "w: No such file or directory\n");
}

TEST(TiffOutput, TagsColourMapAndStrips) {
    vt::TempDir dir;
    Grid out = grid(10, -10, 500000, 4000000);
    out.ncols = 30;
    out.nrows = 4;
    ColourMap image;
    // The vectors below hold 32 entries, more than ncolors, so entries 20 to 31 have colours that
    // must not reach the file. Entry 19, the last one used, gets red 255 to test the top of the
    // scale.
    image.ncolors = 20;  // entries 0..19 in the map
    for (int i = 0; i < 32; ++i) {
        image.red.push_back(static_cast<unsigned char>(i == 19 ? 255 : i * 3));
        image.green.push_back(static_cast<unsigned char>(i * 5));
        image.blue.push_back(static_cast<unsigned char>(200 - i));
    }
    std::unique_ptr<RasterSink> writer = sink_format("tiff")->make();
    vt::Said said;
    SinkRequest request;
    // The request holds plain pointers to the grid, the colours and the context, so these locals
    // must outlive its use.
    request.grid = &out;
    request.colours = &image;
    request.name = dir.file("pal.tif");
    request.context = &said.context;
    ASSERT_EQ(writer->open(request), SinkOpen::opened);
    std::vector<unsigned char> row(30);
    for (int r = 0; r < 4; ++r) {
        // Indices stay within 0..19, and each row starts 7 further on (0, 7, 14, then 21 % 20 =
        // 1), so rows written twice or in the wrong order would show.
        for (int c = 0; c < 30; ++c) row[c] = static_cast<unsigned char>((r * 7 + c) % 20);
        ASSERT_EQ(writer->write_row(r, row.data()), 0);
    }
    EXPECT_EQ(writer->finish(), 0);
    EXPECT_TRUE(vt::file_exists(dir.file("pal.tifw")));

    TIFF* in = TIFFOpen(dir.file("pal.tif").c_str(), "r");
    ASSERT_NE(in, nullptr);
    // TIFFGetField is variadic and writes through untyped pointers, so each variable must have the
    // exact width libtiff uses for its tag. The zeros make an absent tag fail its comparison,
    // since the variable is then left alone.
    uint32_t width = 0, length = 0, rows_per_strip = 0;
    uint16_t photometric = 0, compression = 0, planar = 0, bits = 0, unit = 0;
    float xres = 0, yres = 0;
    TIFFGetField(in, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(in, TIFFTAG_IMAGELENGTH, &length);
    TIFFGetField(in, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
    TIFFGetField(in, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(in, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(in, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetField(in, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(in, TIFFTAG_RESOLUTIONUNIT, &unit);
    TIFFGetField(in, TIFFTAG_XRESOLUTION, &xres);
    TIFFGetField(in, TIFFTAG_YRESOLUTION, &yres);
    EXPECT_EQ(width, 30u);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(rows_per_strip, 1u);
    EXPECT_EQ(TIFFNumberOfStrips(in), 4u);
    EXPECT_EQ(photometric, PHOTOMETRIC_PALETTE);
    EXPECT_EQ(compression, 32773);
    EXPECT_EQ(planar, PLANARCONFIG_CONTIG);
    EXPECT_EQ(bits, 8);
    EXPECT_EQ(unit, RESUNIT_INCH);
    EXPECT_EQ(xres, 254.0f);
    EXPECT_EQ(yres, 254.0f);

    // libtiff owns these three arrays: they are not freed here and must not be used after
    // TIFFClose. At 8 bits a sample each has 256 entries.
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    ASSERT_TRUE(TIFFGetField(in, TIFFTAG_COLORMAP, &r, &g, &b));
    for (int i = 0; i < 256; ++i) {
        const bool from_palette = i < 20;
        // Multiplying by 257 repeats the byte in both halves of the 16-bit entry: 128 becomes
        // 32896 (0x8080). Entries from ncolors on must be zero.
        EXPECT_EQ(r[i], from_palette ? image.red[i] * 257 : 0) << i;
        EXPECT_EQ(g[i], from_palette ? image.green[i] * 257 : 0) << i;
        EXPECT_EQ(b[i], from_palette ? image.blue[i] * 257 : 0) << i;
    }
    EXPECT_EQ(r[19], 65535) << "255 becomes 65535";
    for (int rr = 0; rr < 4; ++rr) {
        ASSERT_EQ(TIFFReadScanline(in, row.data(), static_cast<uint32_t>(rr), 0), 1);
        for (int c = 0; c < 30; ++c) EXPECT_EQ(row[c], (rr * 7 + c) % 20);
    }
    TIFFClose(in);
}

// GDAL divides the 16-bit entries by 257: every palette colour, white
// included, must come back as the chart has it.
TEST(TiffOutput, GdalReadsThePaletteExactly) {
    if (!vt::file_exists("/usr/bin/gdalinfo")) GTEST_SKIP() << "gdal-bin not installed";
    vt::TempDir dir;
    Grid out = grid(10, -10, 500000, 4000000);
    out.ncols = 4;
    out.nrows = 2;
    ColourMap image;
    image.ncolors = 4;
    image.red = {0, 1, 128, 255};
    image.green = {255, 254, 127, 255};
    image.blue = {7, 200, 2, 255};
    std::unique_ptr<RasterSink> writer = sink_format("tiff")->make();
    vt::Said said;
    SinkRequest request;
    request.grid = &out;
    request.colours = &image;
    request.name = dir.file("pal.tif");
    request.context = &said.context;
    const std::vector<unsigned char> row = {0, 1, 2, 3};
    // Starts as a failure, and each step runs only if the one before it succeeded. An ASSERT
    // inside the lambda would leave just the lambda, so the result is carried out and checked once
    // the capture has ended.
    int status = -1;
    capture([&] {
        status = writer->open(request) == SinkOpen::opened ? 0 : -1;
        for (int r = 0; status == 0 && r < 2; ++r) status = writer->write_row(r, row.data());
        if (status == 0) status = writer->finish();
    });
    ASSERT_EQ(status, 0);
    const vt::RunResult info = vt::run_program({"/usr/bin/gdalinfo", request.name});
    ASSERT_EQ(info.status, 0) << info.err;
    // The leading blanks and the newline are part of the search, so a longer number cannot match
    // by its beginning or end. The fourth value is the alpha gdalinfo prints.
    for (const char* entry : {"  0: 0,255,7,255\n", "  1: 1,254,200,255\n", "  2: 128,127,2,255\n",
                              "  3: 255,255,255,255\n"})
        EXPECT_NE(info.out.find(entry), std::string::npos) << entry << info.out;
}

TEST(TiffOutput, NameFromAnswersOrAlreadySet) {
    vt::TempDir dir;
    vt::write_file(dir.file("answers"), "  given.tif\nother.tif\n");
    std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(dir.file("answers").c_str(), "r"),
                                             std::fclose);
    std::string name;
    // Leading blanks are dropped from the answer. The next call finds the name already set and
    // reads nothing, which is why "other.tif" is still there for the third. End of input and a
    // null stream both give -1.
    EXPECT_EQ(get_tiff_outname(&name, in.get()), 0);
    EXPECT_EQ(name, "given.tif");
    EXPECT_EQ(get_tiff_outname(&name, in.get()), 0);
    EXPECT_EQ(name, "given.tif") << "a set name is kept";
    std::string next;
    EXPECT_EQ(get_tiff_outname(&next, in.get()), 0);
    EXPECT_EQ(next, "other.tif");
    std::string none;
    EXPECT_EQ(get_tiff_outname(&none, in.get()), -1);
    EXPECT_EQ(get_tiff_outname(&none, nullptr), -1);
}

// Runs body in a child whose standard input is stdin_fd; returns the child's
// standard error and its exit status.
template <typename F>
std::pair<std::string, int> in_child(int stdin_fd, F&& body) {
    int err_pipe[2];
    if (pipe(err_pipe) != 0) return {"", -1};
    // Text still buffered at the fork would exist in both processes and be printed a second time
    // by the child's own flush.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(stdin_fd, 0);
        int null_out = open("/dev/null", O_WRONLY);
        dup2(null_out, 1);
        dup2(err_pipe[1], 2);
        close(err_pipe[0]);
        close(err_pipe[1]);
        int status = body();
        fflush(nullptr);
        // _exit skips the exit handlers and static destructors inherited from the test program. It
        // does not flush stdio either, hence the flush just before.
        _exit(status);
    }
    // While the parent holds a write end, the read loop would never see the end of the pipe and
    // would wait for ever.
    close(err_pipe[1]);
    std::string err;
    char buf[4096];
    ssize_t n;
    while ((n = read(err_pipe[0], buf, sizeof buf)) > 0) err.append(buf, static_cast<size_t>(n));
    close(err_pipe[0]);
    int status = 0;
    // Waiting comes after the pipe is drained: a child with more to say than the pipe holds would
    // block, and the two would wait for each other. A child killed by a signal is reported as -1.
    waitpid(pid, &status, 0);
    return {err, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Opens a TIFF output of the name as a conversion does, asking again on a
// terminal; 0 when it is open. What is said goes to standard error.
int open_tiff_output(const std::string& name, std::string* opened = nullptr) {
    static const Grid out = grid(1, -1, 0, 0);
    Context context;
    context.diagnostics = [](Severity, const std::string& line) {
        std::fprintf(stderr, "%s\n", line.c_str());
    };
    std::unique_ptr<RasterSink> sink = sink_format("tiff")->make();
    SinkRequest request;
    request.grid = &out;
    request.name = name;
    request.context = &context;
    request.input = chart_being_read;
    if (open_output(*sink, &request, *sink_format("tiff"), nullptr, false, "", context) != 0) return -1;
    // No rows are written, yet the sink is finished so that the output gets its final name, which
    // a caller may look for.
    if (sink->finish() != 0) return -1;
    // The name may differ from the one passed in, when a second one was typed at the terminal.
    if (opened) *opened = sink->name();
    return 0;
}

TEST(TiffOutput, UnwritableNameWithoutTerminalFailsAtOnce) {
    vt::TempDir dir;
    const std::string bad = dir.file("missing/out.tif");
    int null_fd = open("/dev/null", O_RDONLY);
    // The child exits with 0 when the open is refused, as expected. /dev/null is not a terminal,
    // so no other name is asked for and the error is the single line said.
    auto [err, status] = in_child(null_fd, [&] {
        return open_tiff_output(bad) != 0 ? 0 : 1;
    });
    close(null_fd);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(err, "Can't open output file " + bad + ": No such file or directory\n");
}

TEST(TiffOutput, TerminalRetriesCountFailedReads) {
    vt::TempDir dir;
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // The terminal's other side can be opened only after grantpt and unlockpt, in this order.
    // O_NOCTTY keeps it from becoming the test's controlling terminal.
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    // one more unwritable name, then the end of the input (^D)
    const std::string bad = dir.file("missing/a.tif"), bad2 = dir.file("missing/b.tif");
    // Typed before the child starts; the terminal keeps it until it is read. The \x04 follows a
    // newline, so it stands on an empty line and reads as end of input.
    std::string typed = bad2 + "\n\x04";
    ASSERT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    auto [err, status] = in_child(slave, [&] {
        return open_tiff_output(bad) != 0 ? 0 : 1;
    });
    close(slave);
    close(master);
    EXPECT_EQ(status, 0);
    // The second name is tried without a retry line. After it the input has ended, and four failed
    // reads are counted before the output is given up.
    EXPECT_EQ(err, "Can't open output file " + bad + ": No such file or directory\nCan't open output file " +
                       bad2 +
                       ": No such file or directory\nretry getting outfilename #1\nretry getting outfilename #2\n"
                       "retry getting outfilename #3\nretry getting outfilename #4\n");
}

TEST(TiffOutput, TerminalAcceptsASecondName) {
    vt::TempDir dir;
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    const std::string good = dir.file("good.tif");
    std::string typed = good + "\n";
    ASSERT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    // Exit status 1 means nothing was opened, 2 that the output opened under a name other than the
    // typed one.
    auto [err, status] = in_child(slave, [&] {
        std::string opened;
        if (open_tiff_output(dir.file("missing/a.tif"), &opened) != 0) return 1;
        return opened == good ? 0 : 2;
    });
    close(slave);
    close(master);
    EXPECT_EQ(status, 0) << err;
    EXPECT_TRUE(vt::file_exists(good));
}

TEST(TiffOutput, InputChartIsRefused) {
    vt::TempDir dir;
    const std::string chart = dir.file("chart.kap");
    vt::write_file(chart, "VER/3.0\r\n");
    int null_fd = open("/dev/null", O_RDONLY);
    auto [err, status] = in_child(null_fd, [&] {
        // Set in the child's copy of memory, so the parent's value, and with it the other tests,
        // is unaffected.
        chart_being_read = chart;
        return open_tiff_output(chart) != 0 ? 0 : 1;
    });
    close(null_fd);
    EXPECT_EQ(status, 0);
    EXPECT_NE(err.find("is the input chart itself"), std::string::npos) << err;
    // The refusal must come before anything is written: the chart still has its own bytes.
    EXPECT_EQ(vt::read_file(chart), "VER/3.0\r\n");
}

}  // namespace
