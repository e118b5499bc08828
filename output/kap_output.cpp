/*
 * Turns a chart's own header records into those of its reprojected output by editing one vector of
 * record strings in place. kap_output_records drives this: palettes first, then single BSB and KNP
 * fields, then REF pixels, then the position records, and last the lines put in front. The REF
 * step has to come after the chart's records are copied and before anything rewrites their DTM. A
 * record or key that the chart lacks is passed over, since the results of replace_value are not
 * looked at.
 */
#include "output/kap_output.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "bsb/bsb.h"
#include "bsb/kap_records.h"
#include "gctp/gctp.h"
#include "gctp/text.h"
#include "reproject/palette.h"
#include "reproject/raster_source.h"
#include "reproject/reproject.h"
#include "reproject/version.h"

// With key RA and count 2, "BSB/NA=X,RA=10,20,DU=254" has its value begin at "10"; the next field
// uses up the one remaining count, so "10,20" as a whole gives way to text. When the record ends
// before count fields are found, what is there is replaced.
int replace_value(std::vector<std::string>& lines, const char* record, const char* key,
                  const std::string& text, int count) {
    int index = -1;
    if (!get_key_recordi(lines, record, &index) || index < 0) return -1;
    std::string& rec = lines[static_cast<size_t>(index)];
    const size_t slash = rec.find('/');
    if (slash == std::string::npos) return -1;
    const size_t keylen = std::strlen(key);

    // Fields after the slash, empty ones skipped, as the value lookup sees them.
    size_t pos = slash + 1;
    // npos means the key has not been met yet; the first matching field wins, and later ones are
    // only counted as part of its value.
    size_t value_begin = std::string::npos;
    size_t value_end = 0;
    int remaining = 0;
    while (pos <= rec.size()) {
        size_t comma = rec.find(',', pos);
        size_t end = comma == std::string::npos ? rec.size() : comma;
        if (end > pos) {
            if (value_begin == std::string::npos) {
                if (rec.compare(pos, keylen, key) == 0) {
                    // The 3 skips a two-letter key and its equals sign. The minimum keeps a field
                    // that is shorter than that from reaching into the next one.
                    value_begin = std::min(pos + 3, end);
                    value_end = end;
                    remaining = count - 1;
                }
            } else if (remaining > 0) {
                // Empty fields use up no count, so for "RA=10,,20" the span still runs to the end
                // of "20".
                value_end = end;
                --remaining;
            }
            if (value_begin != std::string::npos && remaining <= 0) break;
        }
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    if (value_begin == std::string::npos) return -1;
    rec.replace(value_begin, value_end - value_begin, text);
    return 0;
}

namespace {

// The number a field begins with; false for a field that holds none.
bool leading_number(const std::string& text, double* v) {
    const char* s = text.c_str();
    char* end = nullptr;
    *v = std::strtod(s, &end);
    // strtod skips leading blanks and stops at the first character that is not part of the number,
    // so "12.5" followed by a line end passes. Infinity and NaN are refused because they could not
    // be mapped to a pixel.
    return end != s && std::isfinite(*v);
}

}  // namespace

std::vector<std::string>& ref_reproject(std::vector<std::string>& lines, const Grid& out) {
    // The REF positions less DTM are on WGS 84, as the reader takes them.
    double dtm_lat = 0.0, dtm_lon = 0.0;
    chart_datum_offset(lines, &dtm_lat, &dtm_lon);
    // A geographic system in degrees, so that longitude and latitude can go to get_loc_at as x and
    // y without conversion.
    const Grid wgs84 = system_grid(GEO, 62, nullptr, DEGREE, 12);
    for (std::string& rec : lines) {
        if (rec.compare(0, 3, "REF") != 0) continue;
        // Positions of the first four commas. In "REF/1,100,200,50.5,-3.2" they cut the record
        // into the head "REF/1", the old pixel 100,200, the latitude and the longitude.
        size_t c[4];
        size_t from = 0;
        bool five_fields = true;
        for (int i = 0; i < 4; ++i) {
            c[i] = rec.find(',', from);
            if (c[i] == std::string::npos) {
                five_fields = false;
                break;
            }
            from = c[i] + 1;
        }
        // A short REF record has nothing to map; it is copied as it is.
        if (!five_fields) continue;
        const std::string head = rec.substr(0, c[0]);
        const std::string lat = rec.substr(c[2] + 1, c[3] - c[2] - 1);
        // Takes the rest of the record, line end included, which is why the rebuilt record below
        // adds none.
        const std::string lon = rec.substr(c[3] + 1);
        double wlat = 0.0, wlon = 0.0;
        // Without a position there is nothing to place; copied as it is.
        if (!leading_number(lat, &wlat) || !leading_number(lon, &wlon)) continue;
        wlat -= dtm_lat;
        wlon -= dtm_lon;
        // The output pixel that the output's grid maps from the REF's
        // position: REF, PLY, polynomials and raster then agree, and a
        // reader fitting the REF points places the output as its rows are.
        double x = 0.0, y = 0.0;
        get_loc_at(wlon, wlat, wgs84, out, &x, &y);
        // The position goes back as its original text: the DTM shift serves only to find the
        // pixel, and no digits are lost by reprinting.
        rec = text_printf("%s,%d,%d,%s,%s", head.c_str(), round_away(x), round_away(y),
                          lat.c_str(), lon.c_str());
    }
    return lines;
}

void apply_palette_plan(std::vector<std::string>& lines, const PalettePlan& plan) {
    const size_t fillers = first_filler_record(lines);
    // Additions are gathered per line and merged in one pass at the end, so the indices found for
    // one palette stay valid while the next is handled.
    std::vector<std::vector<std::string>> before(lines.size()), after(lines.size());
    for (const PaletteTable& p : plan.palettes) {
        const auto added = palette_additions(p, plan);
        // first == lines.size() stands for "not found": a palette with no record of its own before
        // the fillers gets no additions.
        size_t first = lines.size(), last = 0;
        for (size_t i = 0; i < fillers; ++i) {
            PaletteRecord r;
            if (!parse_palette_record(lines[i], &r) || r.key != p.key) continue;
            first = std::min(first, i);
            last = i;
        }
        if (first == lines.size()) continue;
        for (const auto& [index, colour] : added) {
            const std::string text = palette_record_text(p.key, index, colour);
            // An index the reader filled in keeps its place in the header.
            bool replaced = false;
            // Only RGB looks among the fillers. Overwriting the filler, instead of adding a
            // record, avoids two records for the same index.
            for (size_t i = fillers; p.key == "RGB" && i < lines.size(); ++i) {
                if (lines[i] == filler_record_text(index)) {
                    lines[i] = text;
                    replaced = true;
                }
            }
            // Index 0 goes ahead of the palette's first record and others follow its last: with
            // records 1 to 5 and additions 0 and 6, the header reads 0, 1 to 5, 6.
            if (!replaced) (index == 0 ? before[first] : after[last]).push_back(text);
        }
    }
    std::vector<std::string> out;
    out.reserve(lines.size() + 32);
    for (size_t i = 0; i < lines.size(); ++i) {
        out.insert(out.end(), before[i].begin(), before[i].end());
        out.push_back(std::move(lines[i]));
        out.insert(out.end(), after[i].begin(), after[i].end());
    }
    lines = std::move(out);
    // Only the first IFM record counts, and one that already has the right depth keeps its text.
    // None is added when there is none.
    for (std::string& rec : lines) {
        if (rec.compare(0, 4, "IFM/") != 0) continue;
        if (std::atoi(rec.c_str() + 4) != plan.depth) rec = text_printf("IFM/%d\r\n", plan.depth);
        break;
    }
}

std::vector<std::string> kap_output_records(const RasterSource& chart, const Grid& out,
                                            const PalettePlan& plan, const Context& context) {
    const GridSystem& sys = out.system;
    std::vector<std::string> lines = chart.header_records();
    apply_palette_plan(lines, plan);
    // The count is 2 because width and height are separated by a comma, which makes them two
    // fields.
    replace_value(lines, "BSB", "RA", text_printf("%d,%d", out.ncols, out.nrows), 2);
    replace_value(lines, "KNP", "DX", text_printf("%g", out.xsize), 1);
    replace_value(lines, "KNP", "DY", text_printf("%g", std::fabs(out.ysize)), 1);
    replace_value(lines, "KNP", "PR", BSB_upper(sys.proj_name), 1);
    replace_value(lines, "KNP", "SK", "0.0", 1);
    replace_value(lines, "KNP", "GD", sys.datum_name, 1);
    // Must run before output_position_records: it subtracts the DTM still held in the records,
    // which that call may replace, and that call expects output pixels in REF.
    ref_reproject(lines, out);
    output_position_records(lines, chart, out, context);

    std::string third;
    if (sys.projcode == MERCAT) {
        third = "!ARC line left off for Mercator\r\n";
        // For Mercator, params[5] is the latitude of true scale in packed degrees, minutes and
        // seconds, while PP takes plain degrees. Other projections keep the PP they have at this
        // point.
        replace_value(lines, "KNP", "PP", text_printf("%f", pak2deg(sys.params[5])), 1);
    } else {
        // P3 to P8 count from one, so they are params[2] to params[7], written as stored and
        // without the conversion to degrees used for PP.
        third = text_printf(
            "ARC/UX=%f,UY=%f,DX=%g,DY=%g,ZO=%ld,P3=%f,P4=%f,P5=%f,P6=%f,P7=%f,P8=%f,UN=%s\r\n",
            out.ulx, out.uly, out.xsize, std::fabs(out.ysize), sys.zone, sys.params[2],
            sys.params[3], sys.params[4], sys.params[5], sys.params[6], sys.params[7],
            sys.units_name.c_str());
    }
    lines.insert(lines.begin(), {"!BSB Vorenza info from Quorvel/Drumlane\r\n",
                                 text_printf("!Vorenza Version %s\r\n", VORENZA_VERSION), third});
    // The row index has one entry per row, whatever the chart's OST said.
    for (std::string& rec : lines) {
        // Every OST record is checked, and "OST/8" becomes "OST/1"; a header without one stays
        // without.
        if (rec.compare(0, 4, "OST/") != 0) continue;
        if (std::atoi(rec.c_str() + 4) != 1) rec = "OST/1\r\n";
    }
    return lines;
}
