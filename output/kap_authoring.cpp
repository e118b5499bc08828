// The header of a KAP output whose source has no KAP records (a GeoTIFF):
// every record made from the output grid, the source's palette and outline,
// and our own transform.
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "gctp/gctp.h"
#include "gctp/projections.h"
#include "gctp/text.h"
#include "output/kap_output.h"
#include "reproject/context.h"
#include "reproject/palette.h"
#include "reproject/raster_source.h"
#include "reproject/reproject.h"

namespace {

// The projections chart readers place by the KNP record and REF points.
constexpr long kKapProjections[] = {MERCAT, TM, UTM, LAMCC, POLYC};

// Text fit for a header field: printable ASCII, and without the comma that
// ends a field unless the record is free text (a file name may hold
// anything, a line end or the header's end byte among it).
std::string field_text(const std::string& text, bool free_text = false) {
    std::string out;
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        out += u >= 0x20 && u < 0x7F && (free_text || c != ',') ? c : '_';
    }
    return out.empty() ? std::string("UNKNOWN") : out;
}

// Where pixel (col, row) of the output lies on the output's datum (degrees),
// and on WGS 84.
struct Place {
    double lat = 0.0, lon = 0.0;
    double wgs_lat = 0.0, wgs_lon = 0.0;
};
bool place_of(const Grid& out, double col, double row, Place* p) {
    grid_to_wgs84(out, col, row, &p->wgs_lon, &p->wgs_lat);
    wgs84_to_grid_datum(out, p->wgs_lat, p->wgs_lon, &p->lat, &p->lon);
    return std::isfinite(p->lat) && std::isfinite(p->lon) && std::isfinite(p->wgs_lat) &&
           std::isfinite(p->wgs_lon);
}

// A longitude on the output's datum for a WGS 84 position.
Place on_output_datum(const Grid& out, double wgs_lat, double wgs_lon) {
    Place p;
    p.wgs_lat = wgs_lat;
    p.wgs_lon = wgs_lon;
    wgs84_to_grid_datum(out, wgs_lat, wgs_lon, &p.lat, &p.lon);
    return p;
}

// The source's outline on WGS 84: its own, or its raster's outer edge.
std::vector<OutlinePoint> source_outline(const RasterSource& chart) {
    if (chart.outline().size() >= 3) return chart.outline();
    const Grid& in = chart.grid();
    const double w = in.stored_width(), h = in.stored_height();
    constexpr int kPerSide = 8;
    const std::array<std::array<double, 4>, 4> sides = {{
        {-0.5, -0.5, w - 0.5, -0.5},
        {w - 0.5, -0.5, w - 0.5, h - 0.5},
        {w - 0.5, h - 0.5, -0.5, h - 0.5},
        {-0.5, h - 0.5, -0.5, -0.5},
    }};
    std::vector<OutlinePoint> points;
    for (const auto& s : sides) {
        for (int k = 0; k < kPerSide; ++k) {
            const double t = static_cast<double>(k) / kPerSide;
            OutlinePoint p;
            grid_to_wgs84(in, s[0] + t * (s[2] - s[0]), s[1] + t * (s[3] - s[1]), &p.lon, &p.lat);
            if (std::isfinite(p.lat) && std::isfinite(p.lon)) points.push_back(p);
        }
    }
    return points;
}

}  // namespace

std::string kap_projection_refusal(const GridSystem& sys) {
    for (const long code : kKapProjections)
        if (sys.projcode == code) return "";
    const GctpProjection* row = gctp_projection(sys.projcode);
    return text_printf("a KAP chart cannot be made in %s: chart readers know only Mercator, "
                       "Transverse Mercator (UTM), Lambert Conformal Conic and Polyconic",
                       row && row->name ? row->name : "this projection");
}

std::vector<std::string> authored_kap_records(const RasterSource& chart, const Grid& out,
                                              const PalettePlan& plan, const Context& context) {
    const GridSystem& sys = out.system;
    const GctpProjection* row = gctp_projection(sys.projcode);
    double to_metres = 1.0;
    if (untfz(sys.units, METER, &to_metres) != 0 || !(to_metres > 0.0)) to_metres = 1.0;
    const double dx = out.xsize * to_metres, dy = std::fabs(out.ysize) * to_metres;
    const ChartFacts& facts = chart.facts();
    const std::string stem = std::filesystem::path(chart.path()).stem().string();
    const std::string name =
        field_text(!context.options.chart_name.empty() ? context.options.chart_name
                   : !facts.name.empty()               ? facts.name
                                                       : stem);
    const std::string number =
        field_text(!context.options.chart_number.empty() ? context.options.chart_number
                   : !facts.number.empty()               ? facts.number
                                                         : stem);
    // A pixel of 0.1 mm on paper at 254 pixels an inch.
    const double scale = facts.scale > 0.0 ? facts.scale : std::round(dx * 10000.0);

    std::vector<std::string> lines;
    if (!facts.rights.empty()) lines.push_back("CRR/" + field_text(facts.rights, true) + "\r\n");
    lines.push_back("VER/3.0\r\n");
    lines.push_back(text_printf("BSB/NA=%s,NU=%s,RA=%d,%d,DU=254\r\n", name.c_str(),
                                number.c_str(), out.ncols, out.nrows));
    lines.push_back(text_printf(
        "KNP/SC=%.0f,GD=%s,PR=%s,PP=%s,PI=UNKNOWN,SP=UNKNOWN,SK=0.0,TA=90.0000000,UN=UNKNOWN,"
        "SD=UNKNOWN,DX=%g,DY=%g\r\n",
        scale, field_text(sys.datum_name).c_str(), row && row->header[0] ? row->header[0] : "",
        kap_projection_parameter(sys).c_str(), dx, dy));
    lines.push_back("OST/1\r\n");
    lines.push_back(text_printf("IFM/%d\r\n", plan.depth));

    const ColourMap colours = output_colour_map(chart.colours(), plan);
    for (size_t i = 0; i < colours.given.size(); ++i) {
        if (!colours.given[i]) continue;
        lines.push_back(text_printf("RGB/%zu,%d,%d,%d\r\n", i, colours.red[i], colours.green[i],
                                    colours.blue[i]));
    }

    // REF points on a grid over the raster, each placed by the engine; the
    // positions on the output's datum, DTM the mean shift from them to
    // WGS 84 (a reader subtracts it).
    constexpr int kRefSteps = 4;
    std::vector<std::pair<std::array<int, 2>, Place>> refs;
    double sum_dlat = 0.0, sum_dlon = 0.0;
    for (int j = 0; j < kRefSteps; ++j) {
        for (int i = 0; i < kRefSteps; ++i) {
            const int col = static_cast<int>(std::lround(static_cast<double>(i) * (out.ncols - 1) /
                                                         (kRefSteps - 1)));
            const int r = static_cast<int>(std::lround(static_cast<double>(j) * (out.nrows - 1) /
                                                       (kRefSteps - 1)));
            Place p;
            if (!place_of(out, col, r, &p)) continue;
            refs.push_back({{col, r}, p});
            sum_dlat += p.lat - p.wgs_lat;
            sum_dlon += p.lon - p.wgs_lon;
        }
    }
    const double n = refs.empty() ? 1.0 : static_cast<double>(refs.size());
    // Below a tenth of a millimetre: the datum is WGS 84's, what is left the
    // rounding of the shift there and back.
    constexpr double kNoShift = 1e-9;  // degrees
    if (std::fabs(sum_dlat / n) < kNoShift && std::fabs(sum_dlon / n) < kNoShift)
        lines.push_back("DTM/0.0,0.0\r\n");
    else
        lines.push_back(text_printf("DTM/%.10f,%.10f\r\n", sum_dlat / n * 3600.0,
                                    sum_dlon / n * 3600.0));
    int k = 1;
    for (const auto& [pixel, p] : refs)
        lines.push_back(text_printf("REF/%d,%d,%d,%.10f,%.10f\r\n", k++, pixel[0], pixel[1], p.lat,
                                    p.lon));
    k = 1;
    for (const OutlinePoint& o : source_outline(chart)) {
        const Place p = on_output_datum(out, o.lat, o.lon);
        if (!std::isfinite(p.lat) || !std::isfinite(p.lon)) continue;
        lines.push_back(text_printf("PLY/%d,%.10f,%.10f\r\n", k++, p.lat, p.lon));
    }
    return lines;
}
