// A KAP chart as a raster source: the reader's open chart behind the
// interface every other part knows charts by.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bsb/bsb.h"
#include "reproject/raster_source.h"

class KapSource final : public RasterSource {
public:
    // The chart at path (a chart file, as BSB_exist resolves it), opened with
    // the context's options; with need_grid a chart that cannot be
    // geo-referenced is refused. nullptr after the context heard why. The
    // chart keeps a copy of the context (its callback's targets must outlive
    // the chart).
    static std::unique_ptr<KapSource> open(const std::string& path, const Context& context,
                                           bool need_grid = true);
    // The same for a chart file already open (owned from here on, even
    // when the chart is refused); name stands for it in what is said.
    static std::unique_ptr<KapSource> open_stream(FILE* file, const std::string& name,
                                                  const Context& context, bool need_grid = true);
    ~KapSource() override;
    KapSource(const KapSource&) = delete;
    KapSource& operator=(const KapSource&) = delete;

    const std::string& path() const override { return path_; }
    const Grid& grid() const override { return image_.grid; }
    int depth() const override;
    const ColourMap& colours() const override { return colours_; }
    const std::vector<PaletteTable>& palettes() const override { return palettes_; }
    const std::vector<OutlinePoint>& outline() const override { return outline_; }
    const std::vector<ReferencePoint>& reference_points() const override { return refs_; }
    const ChartFacts& facts() const override { return facts_; }
    const std::vector<std::string>& header_records() const override;
    const std::string& missing_rows() const override;
    bool read_row(int row, unsigned char* dst) override;
    void report(const Context& context) const override;
    double coded_bytes() const override;
    bool placed() const override { return image_.georeferenced != 0; }
    std::string why_unplaced() const override { return image_.georef_error; }

    // The reader's own record of the chart, for its tools.
    const BSBimage& image() const { return image_; }
    BSBimage& image() { return image_; }
    // Keeps the chart's coded bytes in memory and decodes rows from there.
    void keep_coded(bool on);

private:
    KapSource() = default;
    // The tables every part reads, from the open chart.
    void fill(const Context& context);
    std::string path_;
    BSBimage image_;
    ColourMap colours_;
    std::vector<PaletteTable> palettes_;
    std::vector<OutlinePoint> outline_;
    std::vector<ReferencePoint> refs_;
    ChartFacts facts_;
};

// The chart's palettes from its header records, without the red entries the
// reader appends after the chart's last colour.
std::vector<PaletteTable> chart_palettes(const std::vector<std::string>& lines);
// The colours a chart's RGB records (the reader's additions among them) give
// at a colour depth, each index the last record's, the range from the lowest
// to the highest index given.
ColourMap chart_colour_map(const std::vector<std::string>& lines, int depth);
// The PLY records' positions in record-number order, less the DTM offset and
// moved across the date line as `dateline` says; records that are short or
// hold no finite position are left out.
std::vector<OutlinePoint> chart_outline(const std::vector<std::string>& lines, int dateline);
// What the header records say of the chart.
ChartFacts chart_facts(const std::vector<std::string>& lines);
