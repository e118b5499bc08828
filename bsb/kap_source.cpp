/*
 * Opens a chart through the BSB reader and turns its header records into the tables that the rest
 * of the program asks for. Both ways of opening end in the same fill step, which derives the
 * tables once, so most accessors only return stored members. The helpers that build those tables
 * work from the header lines alone and need no open file. Row reads, notes and closing go to the
 * reader, whose image record owns the file and the header.
 */
#include "bsb/kap_source.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "bsb/kap_header.h"
#include "bsb/kap_records.h"

namespace {

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

std::string record_value(const std::vector<std::string>& lines, const char* record,
                         const char* field) {
    const std::string* rec = get_key_record(lines, record);
    std::string value;
    if (!rec || !get_key_value(*rec, field, 1, &value)) return "";
    return trimmed(value);
}

// A KNP field as a number; 0 when the record or the field is missing.
double knp_number(const std::vector<std::string>& lines, const char* name) {
    const std::string* knp = get_key_record(lines, "KNP");
    std::string v;
    if (!knp || !get_key_value(*knp, name, 1, &v)) return 0.0;
    // atof gives 0 for text that is no number, so a malformed field reads the same as a missing
    // one.
    return std::atof(v.c_str());
}

// Turns the column-wise table of reference points into one entry per point, taking the datum
// offset off the third and fourth columns. A failed read gives an empty list.
std::vector<ReferencePoint> chart_references(const std::vector<std::string>& lines) {
    std::vector<std::vector<double>> table;
    int n = 0;
    std::vector<ReferencePoint> refs;
    if (read_ref_points(lines, &table, &n) != 0) return refs;
    double dlat = 0.0, dlon = 0.0;
    chart_datum_offset(lines, &dlat, &dlon);
    for (int i = 0; i < n; ++i) {
        const size_t k = static_cast<size_t>(i);
        refs.push_back({table[0][k], table[1][k], table[2][k] - dlat, table[3][k] - dlon});
    }
    return refs;
}

}  // namespace

std::vector<PaletteTable> chart_palettes(const std::vector<std::string>& lines) {
    std::vector<PaletteTable> tables;
    // The search ends where the filler begins, which keeps the padding out of the palettes;
    // chart_colour_map reads all the lines and so includes it.
    const size_t end = first_filler_record(lines);
    for (size_t i = 0; i < end; ++i) {
        PaletteRecord r;
        if (!parse_palette_record(lines[i], &r)) continue;
        auto t = std::find_if(tables.begin(), tables.end(),
                              [&r](const PaletteTable& p) { return p.key == r.key; });
        if (t == tables.end()) {
            tables.push_back({r.key, {}});
            // push_back may move the tables, so the iterator is taken afresh.
            t = tables.end() - 1;
        }
        // The table grows to the highest index seen, and gaps hold -1 so that they differ from
        // black. A first record for index 5 makes six entries, 0 to 4 unset; a later record for
        // the same index replaces the colour.
        if (t->entries.size() <= static_cast<size_t>(r.index))
            t->entries.resize(static_cast<size_t>(r.index) + 1, {-1, -1, -1});
        t->entries[static_cast<size_t>(r.index)] = r.rgb;
    }
    return tables;
}

ColourMap chart_colour_map(const std::vector<std::string>& lines, int depth) {
    ColourMap map;
    // One entry more than the depth has colours: depth 4 gives 17, for indices 0 to 16. The clamp
    // keeps the shift in range.
    const size_t entries = (size_t{1} << std::clamp(depth, 1, 7)) + 1;
    map.red.assign(entries, 0);
    map.green.assign(entries, 0);
    map.blue.assign(entries, 0);
    map.given.assign(entries, false);
    // Index 0 starts white but is not marked as given; a record for index 0 still overrides it.
    map.red[0] = map.green[0] = map.blue[0] = 255;
    // 200 lies above the largest index a record can have, 127, so the first accepted record sets
    // the lowest. With no RGB record the range stays inverted, 200 to 0, and ncolors is 1.
    int lowest = 200, highest = 0;
    for (const std::string& rec : lines) {
        PaletteRecord r;
        if (!parse_palette_record(rec, &r) || r.key != "RGB" || static_cast<size_t>(r.index) >= entries)
            continue;
        const size_t i = static_cast<size_t>(r.index);
        map.red[i] = static_cast<unsigned char>(r.rgb[0]);
        map.green[i] = static_cast<unsigned char>(r.rgb[1]);
        map.blue[i] = static_cast<unsigned char>(r.rgb[2]);
        map.given[i] = true;
        lowest = std::min(lowest, r.index);
        highest = std::max(highest, r.index);
    }
    map.color_min = lowest;
    map.color_max = highest;
    map.ncolors = highest + 1;
    return map;
}

std::vector<OutlinePoint> chart_outline(const std::vector<std::string>& lines, int dateline) {
    // Keyed by record number, so the points come out in number order however the header lists
    // them, and a repeated number keeps its last valid record.
    std::map<long, OutlinePoint> numbered;
    for (const std::string& rec : lines) {
        if (rec.compare(0, 4, "PLY/") != 0) continue;
        char* end = nullptr;
        const char* s = rec.c_str() + 4;
        const long number = std::strtol(s, &end, 10);
        if (end == s) continue;
        double v[2];
        bool ok = true;
        // Each pass goes on from where the previous number ended and needs a comma before its
        // value, so "PLY/1,50.5" fails at the second value and is dropped.
        for (double& value : v) {
            s = end;
            while (*s == ' ') ++s;
            if (*s != ',') {
                ok = false;
                break;
            }
            ++s;
            value = std::strtod(s, &end);
            // strtod accepts "nan" and "inf" as numbers, hence the separate test for a finite
            // value.
            if (end == s || !std::isfinite(value)) {
                ok = false;
                break;
            }
        }
        if (ok) numbered[number] = {v[0], v[1]};
    }
    double dlat = 0.0, dlon = 0.0;
    chart_datum_offset(lines, &dlat, &dlon);
    std::vector<OutlinePoint> points;
    std::vector<double> lons;
    for (const auto& [number, p] : numbered) {
        points.push_back({p.lat - dlat, p.lon - dlon});
        lons.push_back(p.lon - dlon);
    }
    // The date line step takes all the longitudes at once, after the datum offset is off, which is
    // why they are gathered in a list of their own and copied back.
    apply_dateline(lons, dateline);
    for (size_t i = 0; i < points.size(); ++i) points[i].lon = lons[i];
    return points;
}

ChartFacts chart_facts(const std::vector<std::string>& lines) {
    ChartFacts f;
    f.scale = bsb_read_double(record_value(lines, "KNP", "SC").c_str());
    f.name = record_value(lines, "BSB", "NA");
    f.number = record_value(lines, "BSB", "NU");
    f.edition = record_value(lines, "CED", "ED");
    const std::string* rec = get_key_record(lines, "CRR");
    f.rights = rec && rec->size() > 4 ? trimmed(rec->substr(4)) : "";
    f.pixel_x_m = knp_number(lines, "DX");
    f.pixel_y_m = knp_number(lines, "DY");
    return f;
}

std::unique_ptr<KapSource> KapSource::open(const std::string& path, const Context& context,
                                           bool need_grid) {
    std::unique_ptr<KapSource> s(new KapSource);
    s->path_ = path;
    const int status = need_grid ? BSB_open(path, &s->image_, context)
                                 : BSB_open_raster(path, &s->image_, context);
    // A failed open has already released the header, so the destructor finds nothing to close.
    if (status != 0) return nullptr;
    s->fill(context);
    return s;
}

std::unique_ptr<KapSource> KapSource::open_stream(FILE* file, const std::string& name,
                                                  const Context& context, bool need_grid) {
    if (!file) return nullptr;
    std::unique_ptr<KapSource> s(new KapSource);
    s->path_ = name;
    s->image_.hdr = bsb_header_new();
    if (!s->image_.hdr) {
        // No header owns the file yet, so it is closed here. Once the header holds it, a failing
        // UDFinit closes it.
        std::fclose(file);
        return nullptr;
    }
    s->image_.hdr->file = file;
    if (UDFinit(&s->image_, context, need_grid) != 0) return nullptr;
    s->fill(context);
    return s;
}

// Runs after a successful open, since it reads the header without a null test.
void KapSource::fill(const Context& context) {
    KapSource* s = this;
    const BSBimage& image = s->image_;
    // A raster without a grid still has its size.
    if (!image.georeferenced && !image.grid.skewed) {
        s->image_.grid.ncols = image.width;
        s->image_.grid.nrows = image.height;
    }
    const std::vector<std::string>& lines = image.hdr->lines;
    ColourMap& c = s->colours_;
    c.red = image.red;
    c.green = image.green;
    c.blue = image.blue;
    c.given = image.given;
    c.ncolors = image.ncolors;
    c.color_min = image.color_min;
    c.color_max = image.color_max;
    s->palettes_ = chart_palettes(lines);
    s->outline_ = chart_outline(lines, context.options.dateline);
    s->refs_ = chart_references(lines);
    s->facts_ = chart_facts(lines);
    // Coded in memory only where the decoded raster would not fit.
    if (context.options.compressed &&
        !chkavailmem(static_cast<double>(image.width) * image.height * 0.5))
        s->keep_coded(true);
}

// Closes the file and frees the header and any raster held in memory.
KapSource::~KapSource() { BSB_close(&image_); }

int KapSource::depth() const { return image_.hdr ? image_.hdr->mode : 0; }

const std::vector<std::string>& KapSource::header_records() const { return BSB_records(image_); }

const std::string& KapSource::missing_rows() const { return BSB_cut_note(image_); }

// dst needs room for the stored width plus one byte: a 100-pixel row writes 101. Pixels that the
// runs leave unset become 0, and a row absent from a cut-short file still returns true, as zeros.
bool KapSource::read_row(int row, unsigned char* dst) { return BSB_decode_row(&image_, row, dst); }

void KapSource::report(const Context& context) const {
    BSB_report_index(image_, context);
    BSB_report_fit(image_.fit, context);
}

// Gives -1 when the chart is not kept coded, otherwise the length of the whole file, or 0 when
// that cannot be found. The file position is put back afterwards.
double KapSource::coded_bytes() const {
    const KapHeader* h = image_.hdr;
    if (!h || !h->compressed) return -1.0;
    long length = 0;
    if (h->file) {
        const long here = std::ftell(h->file);
        if (std::fseek(h->file, 0, SEEK_END) == 0) length = std::ftell(h->file);
        if (here >= 0) std::fseek(h->file, here, SEEK_SET);
    }
    return static_cast<double>(std::max(length, 0L));
}

// Only sets the flag; the file is loaded at the next row read. If that load fails, rows are
// decoded from the file instead.
void KapSource::keep_coded(bool on) {
    if (image_.hdr) image_.hdr->compressed = on ? 1 : 0;
}
