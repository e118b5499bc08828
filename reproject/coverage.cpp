#include "reproject/coverage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "gctp/text.h"
#include "reproject/reproject.h"

std::vector<OutlinePoint> chart_outline(const BSBhdr& hdr) {
    std::map<long, OutlinePoint> numbered;
    for (const std::string& rec : hdr.lines) {
        if (rec.compare(0, 4, "PLY/") != 0) continue;
        char* end = nullptr;
        const char* s = rec.c_str() + 4;
        const long number = std::strtol(s, &end, 10);
        if (end == s) continue;
        double v[2];
        bool ok = true;
        for (double& value : v) {
            s = end;
            while (*s == ' ') ++s;
            if (*s != ',') {
                ok = false;
                break;
            }
            ++s;
            value = std::strtod(s, &end);
            if (end == s || !std::isfinite(value)) {
                ok = false;
                break;
            }
        }
        if (ok) numbered[number] = {v[0], v[1]};
    }
    double dlat = 0.0, dlon = 0.0;
    chart_datum_offset(&hdr, &dlat, &dlon);
    std::vector<OutlinePoint> points;
    std::vector<double> lons;
    for (const auto& [number, p] : numbered) {
        points.push_back({p.lat - dlat, p.lon - dlon});
        lons.push_back(p.lon - dlon);
    }
    apply_dateline(lons, get_dateline_action());
    for (size_t i = 0; i < points.size(); ++i) points[i].lon = lons[i];
    return points;
}

ChartCoverage::ChartCoverage(int width, int height) : width_(width), height_(height) {}

ChartCoverage ChartCoverage::of_chart(BSBimage* image) {
    BSBhdr* hdr = image->hdr;
    const int width = hdr->skewed ? hdr->raw_width : hdr->ncols;
    const int height = hdr->skewed ? hdr->raw_height : hdr->nrows;
    ChartCoverage coverage(width, height);
    std::vector<std::pair<double, double>> poly;
    for (const OutlinePoint& p : chart_outline(*hdr)) {
        double x = 0.0, y = 0.0;
        chart_pixel_of(p.lat, p.lon, hdr, &x, &y);
        if (std::isfinite(x) && std::isfinite(y)) poly.emplace_back(x, y);
    }
    if (poly.size() < 3 || width <= 0 || height <= 0) return coverage;

    std::vector<std::vector<std::pair<int, int>>> spans(static_cast<size_t>(height));
    std::vector<double> crossings;
    bool any = false;
    for (int row = 0; row < height; ++row) {
        crossings.clear();
        const double y = row;
        for (size_t i = 0; i < poly.size(); ++i) {
            const auto [x1, y1] = poly[i];
            const auto [x2, y2] = poly[(i + 1) % poly.size()];
            // Half-open in y, so a vertex on the row counts once.
            if ((y1 <= y) == (y2 <= y)) continue;
            crossings.push_back(x1 + (y - y1) * (x2 - x1) / (y2 - y1));
        }
        std::sort(crossings.begin(), crossings.end());
        for (size_t k = 0; k + 1 < crossings.size(); k += 2) {
            const double first = std::max(std::ceil(crossings[k]), 0.0);
            const double last = std::min(std::floor(crossings[k + 1]), width - 1.0);
            if (first > last) continue;
            spans[static_cast<size_t>(row)].emplace_back(static_cast<int>(first), static_cast<int>(last));
            any = true;
        }
    }
    if (!any) {
        note_printf("The chart's outline (PLY) covers none of its raster; the whole raster is used\n");
        return coverage;
    }
    coverage.spans_ = std::move(spans);
    return coverage;
}

bool ChartCoverage::covers(int col, int row) const {
    if (col < 0 || row < 0 || col >= width_ || row >= height_) return false;
    if (spans_.empty()) return true;
    for (const auto& [first, last] : spans_[static_cast<size_t>(row)]) {
        if (col < first) return false;
        if (col <= last) return true;
    }
    return false;
}

void ChartCoverage::clip_row(const int* cols, const int* rows, int n, unsigned char* pixels) const {
    // Positions outside the raster have 0 already.
    if (spans_.empty()) return;
    // Neighbouring pixels mostly fall in the same run of the same row.
    int run_row = -1, run_first = 1, run_last = 0;
    for (int i = 0; i < n; ++i) {
        const int row = rows[i], col = cols[i];
        if (row == run_row && col >= run_first && col <= run_last) continue;
        bool inside = false;
        if (static_cast<unsigned>(row) < static_cast<unsigned>(height_)) {
            for (const auto& [first, last] : spans_[static_cast<size_t>(row)]) {
                if (col < first) break;
                if (col <= last) {
                    inside = true;
                    run_row = row;
                    run_first = first;
                    run_last = last;
                    break;
                }
            }
        }
        if (!inside) pixels[i] = 0;
    }
}
