// Writes part of a chart as a new KAP chart: a window of its stored raster,
// every k-th pixel of it, or both, so that charts of different scales that
// overlap can be made from one real chart. The header follows: RA, the REF
// points that fall in the new raster (moved and scaled with it), KNP SC, DX
// and DY times k; records tied to the old pixels (the polynomials, their
// errors) are dropped, and so is the PLY outline of a window, whose outline
// is then its raster's edge. --palette NAME writes that palette of the chart
// (DSK, NGT, ...) as its RGB one.
//   chart-cut IN.kap OUT.kap [--window COL,ROW,WIDTH,HEIGHT] [--every K]
//             [--palette NAME] [--name TEXT] [--number TEXT]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bsb/bsb.h"
#include "output/kap.h"

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "chart-cut: %s\n", message.c_str());
    return 1;
}

std::string without_line_end(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

std::string key_of(const std::string& record) { return record.substr(0, 4); }

// The record with field NAME's value (up to the next comma, or `commas`
// more commas for a value that holds them) replaced; as it was without one.
std::string with_field(const std::string& record, const std::string& name, const std::string& value,
                       int commas = 0) {
    std::string text = without_line_end(record);
    size_t at = std::string::npos;
    for (size_t p = text.find(name + "="); p != std::string::npos; p = text.find(name + "=", p + 1))
        if (p > 0 && (text[p - 1] == '/' || text[p - 1] == ',')) {
            at = p;
            break;
        }
    if (at == std::string::npos) return record;
    const size_t start = at + name.size() + 1;
    size_t end = start;
    for (int c = 0; c <= commas; ++c) {
        end = text.find(',', c == 0 ? start : end + 1);
        if (end == std::string::npos) break;
    }
    if (end == std::string::npos) end = text.size();
    return text.substr(0, start) + value + text.substr(end) + "\r\n";
}

std::string field(const std::string& record, const std::string& name) {
    std::string value;
    return get_key_value(record, name.c_str(), 0, &value) ? value : std::string();
}

std::string number(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

std::string lines_knp(const std::vector<std::string>& lines) {
    const std::string* knp = get_key_record(lines, "KNP");
    return knp ? *knp : std::string();
}

// Closes the chart however the cut ends.
struct OpenChart {
    BSBimage image;
    ~OpenChart() { BSB_close(&image); }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: chart-cut IN.kap OUT.kap [--window COL,ROW,WIDTH,HEIGHT] [--every K]\n"
                     "                 [--palette NAME] [--name TEXT] [--number TEXT]\n");
        return 2;
    }
    const std::string in = argv[1], out = argv[2];
    long col0 = 0, row0 = 0, cols = -1, rows = -1, every = 1;
    std::string palette, name, chart_number;
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) return fail("option " + option + " wants a value");
        const std::string value = argv[++i];
        if (option == "--window") {
            if (std::sscanf(value.c_str(), "%ld,%ld,%ld,%ld", &col0, &row0, &cols, &rows) != 4 ||
                col0 < 0 || row0 < 0 || cols < 1 || rows < 1)
                return fail("--window " + value + ": give COL,ROW,WIDTH,HEIGHT");
        } else if (option == "--every") {
            every = std::strtol(value.c_str(), nullptr, 10);
            if (every < 1 || every > 64) return fail("--every " + value + ": give 1 to 64");
        } else if (option == "--palette") {
            palette = BSB_upper(value);
            if (palette.size() != 3)
                return fail("--palette " + value + ": give a palette's key (DSK, NGT, ...)");
        } else if (option == "--name") {
            name = value;
        } else if (option == "--number") {
            chart_number = value;
        } else {
            return fail("unknown option " + option);
        }
    }

    OpenChart chart;
    Context context;
    context.options.quiet = true;
    context.diagnostics = [](Severity, const std::string& line) {
        std::fprintf(stderr, "%s\n", line.c_str());
    };
    if (BSB_open(in, &chart.image, context) != 0) return fail("cannot open the chart " + in);
    BSBimage& image = chart.image;
    if (image.grid.skewed) return fail(in + " is skewed: only charts stored north up are cut");
    const bool window = cols > 0;
    if (!window) {
        cols = image.width;
        rows = image.height;
    }
    if (col0 >= image.width || row0 >= image.height || cols > image.width - col0 ||
        rows > image.height - row0)
        return fail("the window lies outside the chart's " + std::to_string(image.width) + " x " +
                    std::to_string(image.height) + " pixels");
    const long width = (cols + every - 1) / every, height = (rows + every - 1) / every;

    std::vector<std::string> lines;
    std::vector<std::string> refs;
    bool palette_found = palette.empty();
    for (const std::string& record : BSB_records(image)) {
        const std::string key = key_of(record);
        if (key == "WPX/" || key == "WPY/" || key == "PWX/" || key == "PWY/" || key == "ERR/" ||
            key == "CPH/" || (window && key == "PLY/"))
            continue;
        if (key == "REF/") {
            // REF/n,x,y,lat,lon: a pixel's centre, so the sampled pixel's
            // centre keeps its position.
            double n, x, y, lat, lon;
            if (std::sscanf(record.c_str(), "REF/%lf,%lf,%lf,%lf,%lf", &n, &x, &y, &lat, &lon) != 5)
                continue;
            const double nx = (x - col0) / every, ny = (y - row0) / every;
            if (nx < 0 || ny < 0 || nx > width - 1 || ny > height - 1) continue;
            refs.push_back("," + number(nx) + "," + number(ny) + "," + number(lat) + "," +
                           number(lon) + "\r\n");
            continue;
        }
        if (!palette.empty() && key == "RGB/") continue;
        if (!palette.empty() && key == palette + "/") {
            lines.push_back("RGB/" + record.substr(4));
            palette_found = true;
            continue;
        }
        std::string edited = record;
        if (key == "BSB/") {
            const std::string size = std::to_string(width) + "," + std::to_string(height);
            edited = with_field(edited, "RA", size, 1);
            if (!name.empty()) edited = with_field(edited, "NA", name);
            if (!chart_number.empty()) edited = with_field(edited, "NU", chart_number);
        } else if (key == "KNP/") {
            for (const char* scaled : {"SC", "DX", "DY"}) {
                const std::string v = field(edited, scaled);
                if (!v.empty())
                    edited = with_field(edited, scaled, number(bsb_read_double(v.c_str()) * every));
            }
        }
        lines.push_back(edited);
    }
    if (!palette_found) return fail(in + " has no palette " + palette);
    if (refs.size() < 3)
        return fail("the new raster holds " + std::to_string(refs.size()) +
                    " of the chart's reference points; it needs 3 at least");
    for (size_t k = 0; k < refs.size(); ++k)
        lines.push_back("REF/" + std::to_string(k + 1) + refs[k]);

    const std::string temporary = out + ".part";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) return fail("cannot write " + temporary);
    const long header = output_BSB_header(lines, BSB_depth(image), file);
    KapRows coded;
    coded.width = static_cast<int>(width);
    coded.depth = BSB_depth(image);
    coded.sizes.assign(static_cast<size_t>(height), 0);
    std::vector<unsigned char> source(static_cast<size_t>(image.width) + 1);
    std::vector<unsigned char> row(static_cast<size_t>(width));
    bool ok = true;
    for (long r = 0; ok && r < height; ++r) {
        ok = BSB_getnormalrow(static_cast<int>(row0 + r * every), source.data(), &image) != nullptr;
        for (long c = 0; ok && c < width; ++c)
            row[static_cast<size_t>(c)] = source[static_cast<size_t>(col0 + c * every)];
        ok = ok && bsb_write_line(static_cast<int>(r), row.data(), &coded, file) == 0;
    }
    if (ok)
        write_strip_offsets(static_cast<int>(header), coded.sizes, static_cast<int>(height), file);
    ok = ok && !std::ferror(file);
    ok = (std::fclose(file) == 0) && ok;
    if (!ok || std::rename(temporary.c_str(), out.c_str()) != 0) {
        std::remove(temporary.c_str());
        return fail("cannot write " + out);
    }
    std::printf("%s: %ld x %ld pixels, %zu reference points, scale 1:%s\n", out.c_str(), width,
                height, refs.size(), field(lines_knp(lines), "SC").c_str());
    return 0;
}
