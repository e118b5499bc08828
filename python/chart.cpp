// vorenza.open(path): a chart's raster, palettes, records and facts, and its
// pixels' positions by the mapping a conversion of it uses.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "bsb/sources.h"
#include "driver/driver.h"
#include "gctp/text.h"
#include "python/bridge.h"
#include "reproject/raster_source.h"
#include "reproject/reproject.h"

namespace vorenza_python {

// Opens charts for Python and answers questions about them from the RasterSource that each Chart
// holds. A Chart comes from open(), which checks the keywords, reads the file with the GIL
// released and raises when there is no source. What the reader says gathers in a SaidLines shared
// with the source's context, and hand_on() delivers it once the GIL is held again. Facts, records
// and palettes become new Python values at each request; the raster is decoded once and viewed by
// every array.
std::string path_text(const py::object& path) {
    // The bytes the file system has, whatever their encoding.
    return py::bytes(py::module_::import("os").attr("fsencode")(path));
}

namespace {

class Chart {
public:
    Chart(const std::string& name, GridFit fit, int dateline, const py::object& diagnostics)
        : lines_(std::make_shared<SaidLines>()), target_(diagnostics_target(diagnostics)) {
        context_.options.fit = fit;
        context_.options.dateline = dateline;
        context_.resolve_system = program_system_resolver(resolver_program());
        // The source keeps a copy of the context: its lines land here for
        // the call that made it read to hand on.
        context_.diagnostics = [lines = lines_](Severity severity, const std::string& line) {
            lines->add(severity, line);
        };
        {
            py::gil_scoped_release unlocked;
            // Other Python threads run while the file is read. The diagnostics lambda only stores
            // lines because a deliver() from it would run Python here without the GIL.
            source_ = open_raster_source(name, context_, true, &file_);
        }
        // Delivered before source_ is tested, so the target also gets the lines of a chart that is
        // then refused. first_error() is read after this and relies on the first error outlasting
        // take().
        hand_on();
        if (!source_) {
            // The reader's first error is preferred; without one the text depends on whether name
            // leads to a file. The name goes along only when no file was found, so a file that is
            // no chart gives vorenza.Error and not FileNotFoundError.
            const std::string why = lines_->first_error();
            const bool found = !raster_source_file(name).empty();
            raise_refusal(!why.empty() ? why
                          : found      ? not_a_chart_line(name)
                                       : "not found, or not a chart: " + shown_name(name),
                          found ? "" : name);
        }
    }

    const RasterSource& source() const { return *source_; }
    const std::string& file() const { return file_; }

    // The stored raster, decoded at the first call into a buffer the arrays
    // view; the chart lives while one does.
    py::array raster(const py::object& self) {
        const Grid& g = source_->grid();
        const int width = g.stored_width(), height = g.stored_height();
        std::string failure;
        {
            py::gil_scoped_release unlocked;
            // Waited for only after the GIL is given up, and let go before the GIL is taken back,
            // since locals end in reverse order. Waiting with the GIL held would stall all of
            // Python while another thread decodes.
            std::lock_guard<std::mutex> lock(rows_mutex_);
            if (!decoded_) failure = decode(width, height);
        }
        hand_on();
        if (!failure.empty()) raise_refusal(failure, "");
        const auto w = static_cast<py::ssize_t>(width), h = static_cast<py::ssize_t>(height);
        // Given a base object, pybind11 makes a view and copies nothing; self as the base is the
        // reference that keeps raster_ alive. Strides are in bytes: in a chart 100 columns wide,
        // row 2, column 3 is byte 2 * 100 + 3 = 203.
        py::array_t<unsigned char> array({h, w}, {w, py::ssize_t{1}}, raster_.data(), self);
        // One buffer for every array of the chart: none may change it.
        py::detail::array_proxy(array.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
        return array;
    }

    std::tuple<double, double> pixel_to_latlon(double x, double y) const {
        double lat = 0.0, lon = 0.0;
        const long status = chart_position_of(x, y, source_->grid(), &lat, &lon);
        if (status != 0 || !std::isfinite(lat) || !std::isfinite(lon))
            throw py::value_error(text_printf(
                "pixel (%g, %g) has no position in the chart's projection", x, y));
        return {lat, lon};
    }

    std::tuple<double, double> latlon_to_pixel(double lat, double lon) const {
        double x = 0.0, y = 0.0;
        const long status = chart_pixel_at(lat, lon, source_->grid(), &x, &y);
        // Success is a zero status and two finite numbers. The pixel is not compared here with the
        // raster's width and height, so a caller must check the bounds before indexing the array
        // with it.
        if (status != 0 || !std::isfinite(x) || !std::isfinite(y))
            throw py::value_error(text_printf(
                "position (%g, %g) has no pixel in the chart's projection", lat, lon));
        return {x, y};
    }

    py::object palette(const std::string& key) const {
        for (const PaletteTable& table : source_->palettes()) {
            if (table.key != key) continue;
            py::list colours;
            for (size_t i = 0; i < table.entries.size(); ++i) {
                // An index without a colour still takes its place, so list position and colour
                // index stay equal: colours for 0 and 2 but not 1 give [(r, g, b), None, (r, g,
                // b)].
                if (!table.has(static_cast<int>(i))) {
                    colours.append(py::none());
                    continue;
                }
                const auto& c = table.entries[i];
                colours.append(py::make_tuple(c[0], c[1], c[2]));
            }
            return colours;
        }
        throw py::key_error(key);
    }

    std::vector<std::string> palette_names() const {
        std::vector<std::string> names;
        for (const PaletteTable& table : source_->palettes()) names.push_back(table.key);
        return names;
    }

    std::vector<std::string> records() const {
        std::vector<std::string> out;
        // A copy, so trimming leaves the source's records alone. A record ending in "\r\n" loses
        // both characters; one made only of line ends stays in the list as an empty string.
        for (std::string line : source_->header_records()) {
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            out.push_back(std::move(line));
        }
        return out;
    }

private:
    // Every stored row into raster_; "" or why not.
    std::string decode(int width, int height) {
        if (!source_->missing_rows().empty()) return source_->missing_rows();
        const size_t w = static_cast<size_t>(width);
        // read_row sets one byte past the row: the next row's first, or the
        // spare byte at the end.
        raster_.assign(w * static_cast<size_t>(height) + 1, 0);
        // The order from the top down matters. With 4 columns and 3 rows the buffer has 13 bytes:
        // row 0 also sets byte 4, which row 1 then overwrites, and row 2 sets byte 12, the spare.
        // In another order a finished row could lose its first pixel.
        for (int row = 0; row < height; ++row) {
            if (!source_->read_row(row, raster_.data() + w * static_cast<size_t>(row)))
                return text_printf("row %d of %s cannot be read", row,
                                   shown_name(file_).c_str());
        }
        // Set only after the last row, so a failed read leaves the next call to start over. Once
        // it is true raster_ is not assigned again, which the arrays pointing into it depend on.
        decoded_ = true;
        return "";
    }

    // What the reader said, to the call's target.
    void hand_on() {
        // Needs the GIL, as deliver() runs Python. The lines are taken out before the first
        // delivery, so a callback that uses the chart again does not disturb this loop. Unwanted
        // severities are dropped here, not when stored.
        for (const auto& [severity, line] : lines_->take())
            if (context_.wants(severity)) deliver(target_, severity, line);
    }

    std::shared_ptr<SaidLines> lines_;
    py::object target_;
    Context context_;
    std::string file_;
    std::unique_ptr<RasterSource> source_;
    // Guards raster_ and decoded_, which are written while the GIL is released.
    std::mutex rows_mutex_;
    std::vector<unsigned char> raster_;
    bool decoded_ = false;
};

}  // namespace

void add_chart(py::module_& module) {
    // No constructor is bound, so Python code cannot make a Chart by calling the class.
    py::class_<Chart>(module, "Chart",
                      "A chart opened by vorenza.open: its raster, palettes, header records "
                      "and facts, and its pixels' positions.")
        .def_property_readonly("path", &Chart::file, "The chart's file.")
        .def_property_readonly("name", [](const Chart& c) { return c.source().facts().name; })
        .def_property_readonly("number", [](const Chart& c) { return c.source().facts().number; })
        .def_property_readonly("edition",
                               [](const Chart& c) { return c.source().facts().edition; })
        .def_property_readonly("scale", [](const Chart& c) { return c.source().facts().scale; },
                               "1:scale; 0 when the chart gives none.")
        .def_property_readonly("width",
                               [](const Chart& c) { return c.source().grid().stored_width(); },
                               "Columns of the raster as stored.")
        .def_property_readonly("height",
                               [](const Chart& c) { return c.source().grid().stored_height(); },
                               "Rows of the raster as stored.")
        .def_property_readonly("depth", [](const Chart& c) { return c.source().depth(); },
                               "Bits per colour index.")
        .def_property_readonly(
            "skew", [](const Chart& c) {
                const Grid& g = c.source().grid();
                // Radians to degrees: an angle of pi/6 gives 30. Without skewed the angle is
                // ignored.
                return g.skewed ? g.skew_angle * 180.0 / M_PI : 0.0;
            },
            "The angle the raster is turned by (degrees); 0 for a north-up chart.")
        .def_property_readonly("records", &Chart::records,
                               "The header records, one string each, without line ends.")
        .def_property_readonly("palettes", &Chart::palette_names,
                               "The names of the palettes, in the chart's order.")
        .def_property_readonly(
            "references",
            [](const Chart& c) {
                std::vector<std::tuple<double, double, double, double>> refs;
                // Column before row, like the arguments of pixel_to_latlon(); an array from
                // raster() is indexed the other way, row first.
                for (const ReferencePoint& r : c.source().reference_points())
                    refs.emplace_back(r.col, r.row, r.lat, r.lon);
                return refs;
            },
            "The reference points (x, y, lat, lon): pixel of the stored raster and position "
            "(degrees, less the chart's datum offset).")
        .def_property_readonly(
            "outline",
            [](const Chart& c) {
                std::vector<std::tuple<double, double>> points;
                for (const OutlinePoint& p : c.source().outline())
                    points.emplace_back(p.lat, p.lon);
                return points;
            },
            "The chart's outline (lat, lon), in order.")
        .def("raster", [](const py::object& self) { return self.cast<Chart&>().raster(self); },
             "The stored raster's colour indices: a read-only uint8 array of height x width, "
             "decoded once and shared by every call.")
        .def("palette", &Chart::palette, py::arg("name"),
             "The palette of that name (\"RGB\", \"DAY\", ...): one (r, g, b) per colour "
             "index, None where it gives none. KeyError when the chart has no such palette.")
        .def("pixel_to_latlon", &Chart::pixel_to_latlon, py::arg("x"), py::arg("y"),
             "(lat, lon) in degrees of a (fractional) pixel position of the stored raster.")
        .def("latlon_to_pixel", &Chart::latlon_to_pixel, py::arg("lat"), py::arg("lon"),
             "(x, y), the pixel position of the stored raster at lat, lon (degrees).")
        .def("__repr__", [](const Chart& c) {
            return "<vorenza.Chart " + c.source().facts().number + " " +
                   std::to_string(c.source().grid().stored_width()) + "x" +
                   std::to_string(c.source().grid().stored_height()) + " '" + c.file() + "'>";
        });

    module.def(
        "open",
        [](const py::object& path, const std::string& fit, const std::string& dateline,
           const py::object& diagnostics) {
            const std::string name = path_text(path);
            // A bad fit or dateline raises ValueError while the arguments are worked out, before
            // the chart is opened. The Chart is built on the heap because its mutex makes it
            // neither copyable nor movable; Python takes over the pointer.
            return std::make_unique<Chart>(name, grid_fit_of(fit), dateline_of(dateline),
                                           diagnostics);
        },
        py::arg("path"), py::kw_only(), py::arg("fit") = "best", py::arg("dateline") = "western",
        py::arg("diagnostics") = py::none(),
        "The chart at path (a KAP file), placed as a conversion with the same fit and "
        "dateline places it. FileNotFoundError or vorenza.Error with the program's line "
        "when it cannot be read.");
}

}  // namespace vorenza_python
