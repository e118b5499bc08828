// The chart preview: the chart drawn by the program's own reader, decoded on
// a worker thread and reduced to the pane, zoomed with the wheel and panned
// by dragging; over it the chart's outline, its reference points and, once a
// system is chosen, the footprint of the output; after a run, the output.
#include <sqlite3.h>
#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bsb/bsb.h"
#include "bsb/sources.h"
#include "gui/gui.h"
#include "output/mbtiles.h"
#include "output/sinks.h"
#include "output/tile_codec.h"
#include "reproject/context.h"
#include "reproject/conversion.h"
#include "reproject/coverage.h"
#include "reproject/raster_source.h"
#include "reproject/reproject.h"
#include "reproject/row_cache.h"

namespace {

// The longest side of a whole picture, in its pixels; a closer look decodes
// the part shown anew.
constexpr int kPictureSide = 2048;
// zoom_at() divides this by the fitted scale to get the largest zoom factor. When a chart is
// fitted at 0.25 screen pixels per chart pixel, the factor may reach 64.
constexpr double kMaxZoomPixels = 16.0;  // screen pixels a chart pixel at most
// Each edge leaves out its end point, because the next edge starts there, so a full footprint has
// 4 x 64 = 256 points.
constexpr int kFootprintSamples = 64;   // points along each edge of the output

// A position in pixels of the whole source raster. The view is applied while drawing, so zooming
// and panning leave stored points alone.
struct Point {
    double x = 0.0, y = 0.0;
};

struct SurfaceFree {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceFree>;

// A raster reduced for the pane, and what is drawn over it.
struct Picture {
    // Null when there is nothing to paint; draw() then shows text in its place.
    Surface surface;       // RGB24 (ARGB32 for tiles)
    // A chart 5000 pixels wide is reduced by 3, so one picture pixel stands for a 3 x 3 block and
    // paint() enlarges the surface by that much again.
    double scale = 1.0;    // source pixels per picture pixel
    // Zero for whole pictures. A detail picture sets it to the rounded corner that was really
    // decoded, which keeps it aligned with the coarse picture beneath.
    double x0 = 0.0, y0 = 0.0;  // the source pixel its corner shows
    // The full size even when the surface holds a reduced picture or just a part, since fitting,
    // centring and clamping work in source pixels.
    int width = 0, height = 0;  // of the whole source raster
    std::vector<Point> outline, refs;
    std::vector<uint32_t> palette;  // the chart's, for its raw outputs
    std::string caption, message;
};

// The kinds index Worker::generation, so kKinds has to stay last: it is the size of that array.
enum Kind { kChart, kFootprint, kOutput, kDetail, kKinds };

// Everything the worker needs is copied in here, so its thread never reads the pane's state. Which
// fields count depends on the kind.
struct Job {
    Kind kind = kChart;
    // The kind's counter as it stood when the job was made. Once the counter moves on, the job is
    // stale and its result is dropped.
    unsigned generation = 0;
    std::string path;
    ProjInfo proj;
    std::string format = "kap";  // an output format's name
    std::vector<uint32_t> palette;
    // Used for raw outputs, whose size cannot be read from the file.
    int columns = 0, rows = 0;
    // The part of the chart a detail job decodes, in source pixels; fractions are rounded outwards
    // by the worker.
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int step = 1;
};

// Built on the worker thread and then handed over whole to deliver(). A null picture can mean
// failure, cancellation or a job that makes no picture.
struct Result {
    Job job;
    std::unique_ptr<Picture> picture;
    std::vector<Point> footprint;
    std::string text;
    bool failed = false;
};

// --- the worker -----------------------------------------------------------------------

// Colours 0xRRGGBB by palette index; what no palette entry names is black.
std::vector<uint32_t> palette_of(const RasterSource& chart) {
    const ColourMap& c = chart.colours();
    // 256 entries, so that any byte used as a colour index stays inside the table, even when the
    // chart names fewer colours.
    std::vector<uint32_t> p(256, 0);
    // The shortest of the three channels sets the count, which keeps all three reads in range if
    // their lengths differ.
    const size_t n = std::min<size_t>({c.red.size(), c.green.size(), c.blue.size(), 256});
    for (size_t i = 0; i < n; ++i)
        p[i] = static_cast<uint32_t>(c.red[i]) << 16 | static_cast<uint32_t>(c.green[i]) << 8 |
               c.blue[i];
    return p;
}

// A look at a chart: nothing it says is shown but what the caller keeps.
std::unique_ptr<RasterSource> open_for_look(const std::string& path, const Context& context = {}) {
    return open_raster_source(path, context, false);
}

// One thread working through a queue of at most one waiting job per kind. The mutex guards the
// queue, the finished results and the flags; the open chart belongs to the worker thread alone and
// needs no lock. Callers bump a kind's generation, put the new value in the job and post it.
class Worker {
public:
    ~Worker() { stop(); }
    // Starts the thread if none runs, so posting works again after stop(). The caller must have
    // set the job's generation to the current one, or the work is given up as stale.
    void post(Job job) {
        start();
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the newest of a kind is worth doing.
        queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                                    [&](const Job& j) { return j.kind == job.kind; }),
                     queue_.end());
        // The replacement goes to the back, so it does not inherit the place of the job it
        // displaced.
        queue_.push_back(std::move(job));
        wake_.notify_one();
    }
    bool busy() {
        std::lock_guard<std::mutex> lock(mutex_);
        // Finished results count as busy until deliver() has taken them, so a false answer means
        // nothing is still on its way to the pane.
        return working_ || !queue_.empty() || !done_.empty();
    }
    // Finishes the job under way, drops the rest.
    void stop() {
        {
            // The lock is held just for this block: the worker needs the same mutex to end, so
            // joining while holding it would deadlock.
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
            queue_.clear();
            wake_.notify_one();
        }
        // Makes the job under way stale, so that reduce() gives up at its next source row and the
        // join below does not wait for a whole picture.
        for (auto& g : generation) ++g;
        if (thread_.joinable()) thread_.join();
        std::lock_guard<std::mutex> lock(mutex_);
        // With the thread gone, results nobody took are dropped and the flags reset, which lets a
        // later post() start afresh. A deliver() already scheduled still runs, but finds an empty
        // list.
        done_.clear();
        quit_ = false;
        idle_ = 0;
    }
    std::vector<std::unique_ptr<Result>> take() {
        std::lock_guard<std::mutex> lock(mutex_);
        // Cleared under the same lock that empties the list, so a result finished just afterwards
        // schedules a new delivery instead of waiting unseen.
        idle_ = 0;
        return std::move(done_);
    }
    // Asked by the worker while it works and once more by deliver(), since a job may go stale
    // between finishing and being shown.
    bool current(const Job& j) const { return generation[j.kind].load() == j.generation; }

    // One counter per kind, atomic because the GUI thread bumps it while the worker reads it
    // without the lock. Bumping it without posting simply cancels that kind.
    std::atomic<unsigned> generation[kKinds] = {};

private:
    void start() {
        // A joined thread is no longer joinable, so this also restarts the worker after stop().
        // thread_ is not covered by the mutex, so start() and stop() must be called from one
        // thread.
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    void run();
    void finish(std::unique_ptr<Result> r);

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    std::vector<std::unique_ptr<Result>> done_;
    bool working_ = false, quit_ = false;
    // Non-zero while a deliver() is scheduled, so that several results share one call.
    guint idle_ = 0;

    // The chart the last chart or detail job read, kept open for the next.
    std::unique_ptr<RasterSource> source_;
    // Built on top of *source_, so it has to go first; close() and the order of these members both
    // see to that.
    std::unique_ptr<RowCache> rows_;
    std::string open_path_;

    bool open(const std::string& path);
    void close();
    void chart(const Job& job, Result* r);
    void detail(const Job& job, Result* r);
    void footprint(const Job& job, Result* r);
    void output(const Job& job, Result* r);
};

Worker* the_worker();
gboolean deliver(gpointer);

// Clearing working_ and adding the result under one lock leaves no moment at which busy() could
// miss the job. During a stop the result is thrown away.
void Worker::finish(std::unique_ptr<Result> r) {
    std::lock_guard<std::mutex> lock(mutex_);
    working_ = false;
    if (quit_) return;
    done_.push_back(std::move(r));
    // GTK may be touched just from the main loop's thread, so the worker schedules deliver() there
    // instead of changing the pane itself.
    if (!idle_) idle_ = g_idle_add(deliver, nullptr);
}

void Worker::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // The condition is tested before sleeping and after each wake, so a job posted before
            // the thread got here is not missed and a spurious wake does no harm.
            wake_.wait(lock, [this] { return quit_ || !queue_.empty(); });
            if (quit_) break;
            job = std::move(queue_.front());
            queue_.pop_front();
            // Set in the same locked block that takes the job off the queue, so busy() never sees
            // an empty queue with the work not yet marked.
            working_ = true;
        }
        auto r = std::make_unique<Result>();
        switch (job.kind) {
            case kChart: chart(job, r.get()); break;
            case kDetail: detail(job, r.get()); break;
            case kFootprint: footprint(job, r.get()); break;
            case kOutput: output(job, r.get()); break;
            default: break;
        }
        // The job moves into the result only after the work, because the handlers read it by
        // reference and keep asking whether it is still current.
        r->job = std::move(job);
        finish(std::move(r));
    }
    // The chart is closed on the thread that used it. A restarted worker therefore opens it anew.
    close();
    std::lock_guard<std::mutex> lock(mutex_);
    working_ = false;
}

// Reuses the open chart when the path matches, so successive detail jobs need not open it again.
// On failure nothing stays open and open_path_ is empty, so the next call tries afresh.
bool Worker::open(const std::string& path) {
    if (path == open_path_ && source_) return true;
    close();
    source_ = open_for_look(path);
    if (!source_) return false;
    rows_ = std::make_unique<RowCache>(*source_);
    open_path_ = path;
    return true;
}

void Worker::close() {
    rows_.reset();
    source_.reset();
    open_path_.clear();
}

// Rows of colour indices reduced by averaging step x step blocks of their
// colours into an RGB picture of the region [x0, x1) x [y0, y1).
template <class RowOf, class Live>
Surface reduce(int x0, int y0, int x1, int y1, int step, const std::vector<uint32_t>& palette,
               RowOf row_of, Live live) {
    // Rounded up so that a last partial block gets its own pixel: 1000 columns at step 3 give 334,
    // the last averaging a single source column.
    const int pw = (x1 - x0 + step - 1) / step, ph = (y1 - y0 + step - 1) / step;
    // An empty region gives no picture, as when the part to show lies wholly outside the chart.
    if (pw <= 0 || ph <= 0) return nullptr;
    Surface s(cairo_image_surface_create(CAIRO_FORMAT_RGB24, pw, ph));
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    unsigned char* data = cairo_image_surface_get_data(s.get());
    const int stride = cairo_image_surface_get_stride(s.get());
    // Four sums for each picture column: red, green, blue and the number of pixels added. 32 bits
    // suffice for blocks up to 4104 x 4104 of full white.
    std::vector<uint32_t> sum(static_cast<size_t>(pw) * 4);
    // Source rows are asked for once each from top to bottom. The raw reader in output() ignores
    // the row number and depends on this order.
    for (int py = 0; py < ph; ++py) {
        std::fill(sum.begin(), sum.end(), 0u);
        for (int y = y0 + py * step; y < std::min(y1, y0 + (py + 1) * step); ++y) {
            // Checked before each source row, so a superseded job ends after at most one more row.
            if (!live()) return nullptr;
            const unsigned char* row = row_of(y);
            // A row that cannot be read adds nothing to the sums or the count. Its block averages
            // the rows that could be read, and stays black if there were none.
            if (!row) continue;
            for (int x = x0; x < x1; ++x) {
                const uint32_t c = palette[row[x]];
                uint32_t* p = &sum[static_cast<size_t>((x - x0) / step) * 4];
                p[0] += c >> 16 & 0xff;
                p[1] += c >> 8 & 0xff;
                p[2] += c & 0xff;
                ++p[3];
            }
        }
        // The stride counts bytes and may exceed pw * 4, so the row is found in bytes before it is
        // treated as pixels.
        auto* out = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(py) * stride);
        for (int px = 0; px < pw; ++px) {
            const uint32_t* p = &sum[static_cast<size_t>(px) * 4];
            // Dividing by the count, not by step * step, keeps partial blocks at the right and
            // bottom edges from coming out too dark.
            out[px] = p[3] ? (p[0] / p[3]) << 16 | (p[1] / p[3]) << 8 | (p[2] / p[3]) : 0;
        }
    }
    // Cairo must be told that the pixels were written directly, or it may go on using an older
    // copy.
    cairo_surface_mark_dirty(s.get());
    return s;
}

// Rounds up, so the longer side never exceeds kPictureSide: 2048 gives step 1, 2049 gives 2, and
// 5000 gives 3 for a picture 1667 pixels long. The step is at least 1, even for an empty raster.
int step_for(int width, int height) {
    return std::max(1, (std::max(width, height) + kPictureSide - 1) / kPictureSide);
}

void Worker::chart(const Job& job, Result* r) {
    if (!open(job.path)) {
        r->failed = true;
        return;
    }
    const RasterSource& chart = *source_;
    auto pic = std::make_unique<Picture>();
    pic->width = chart.grid().raw_width;
    pic->height = chart.grid().raw_height;
    pic->palette = palette_of(chart);
    const int step = step_for(pic->width, pic->height);
    pic->scale = step;
    RowCache* cache = rows_.get();
    pic->surface = reduce(0, 0, pic->width, pic->height, step, pic->palette,
                          [&](int y) { return cache->get(y); },
                          [&] { return current(job); });
    if (!pic->surface) {
        // A missing surface means either cancellation or a real failure. It counts as a failure
        // only if the job is still current.
        r->failed = current(job);
        return;
    }
    // Stays empty if the header has no BSB record or that record no NA value; the caption then
    // starts with the size.
    std::string name;
    if (const std::string* bsb = get_key_record(chart.header_records(), "BSB"))
        get_key_value(*bsb, "NA", 1, &name);
    while (!name.empty() && (name.back() == '\r' || name.back() == '\n')) name.pop_back();
    pic->caption = (name.empty() ? "" : name + ", ") + std::to_string(pic->width) + " x " +
                   std::to_string(pic->height) + " pixels";
    if (!chart.missing_rows().empty()) pic->caption += "; " + chart.missing_rows();
    std::vector<std::vector<double>> refs;
    int n = 0;
    // Zero means the points were read. The first column is used as x and the second as y, in
    // pixels; any other answer leaves the chart without crosses.
    if (read_ref_points(chart.header_records(), &refs, &n) == 0)
        for (int i = 0; i < n; ++i) pic->refs.push_back({refs[0][static_cast<size_t>(i)], refs[1][static_cast<size_t>(i)]});
    if (chart.placed()) {
        for (const OutlinePoint& p : chart.outline()) {
            Point q;
            chart_pixel_of(p.lat, p.lon, chart.grid(), &q.x, &q.y);
            // A position that cannot be worked out is left out, since a non-finite coordinate
            // would spoil the whole polygon.
            if (std::isfinite(q.x) && std::isfinite(q.y)) pic->outline.push_back(q);
        }
        // Without PLY records the chart is its whole raster.
        if (pic->outline.size() < 3)
            pic->outline = {{0, 0}, {double(pic->width), 0}, {double(pic->width), double(pic->height)},
                            {0, double(pic->height)}};
    } else {
        pic->caption += "; not geo-referenced" +
                        (chart.why_unplaced().empty() ? "" : ": " + chart.why_unplaced());
    }
    r->picture = std::move(pic);
}

void Worker::detail(const Job& job, Result* r) {
    // Returns without a picture and without marking failure. deliver() then clears the old detail
    // and the coarse chart stays visible.
    if (!open(job.path)) return;
    auto pic = std::make_unique<Picture>();
    pic->width = source_->grid().raw_width;
    pic->height = source_->grid().raw_height;
    // The start is cut down and the end rounded up so that pixels partly in view are decoded
    // whole: 10.4 to 20.2 becomes [10, 21). Clamping keeps the rows and columns inside the raster.
    const int x0 = std::clamp(static_cast<int>(job.x0), 0, pic->width);
    const int y0 = std::clamp(static_cast<int>(job.y0), 0, pic->height);
    const int x1 = std::clamp(static_cast<int>(std::ceil(job.x1)), 0, pic->width);
    const int y1 = std::clamp(static_cast<int>(std::ceil(job.y1)), 0, pic->height);
    pic->scale = job.step;
    pic->x0 = x0;
    pic->y0 = y0;
    const std::vector<uint32_t> palette = palette_of(*source_);
    RowCache* cache = rows_.get();
    pic->surface = reduce(x0, y0, x1, y1, job.step, palette,
                          [&](int y) { return cache->get(y); },
                          [&] { return current(job); });
    if (pic->surface) r->picture = std::move(pic);
}

// The output grid's edge, sampled, as positions of the chart's stored raster.
void Worker::footprint(const Job& job, Result* r) {
    const Context quiet;
    // Opened separately with the last argument true, while open_for_look() passes false. The chart
    // kept in source_ is neither used nor closed, so the next detail job still finds it open.
    const std::unique_ptr<RasterSource> chart = open_raster_source(job.path, quiet, true);
    if (!chart) {
        r->text = "no output footprint: the chart has no usable grid";
        return;
    }
    OutputPlan plan;
    if (!plan_output(*chart, job.proj, quiet, &plan)) {
        r->text = "no output grid can be made: is the zone or a parameter far from the chart?";
    } else if (output_too_large(chart->grid(), plan.grid)) {
        const Grid& out = plan.grid;
        // Multiplied as doubles because the products can pass the range of int. An output of 20000
        // x 30000 from a chart of 5000 x 4000 gives 30.
        const double growth = static_cast<double>(out.ncols) * out.nrows /
                              (static_cast<double>(chart->grid().ncols) * chart->grid().nrows);
        char buf[200];
        std::snprintf(buf, sizeof buf,
                      "the output would be %.0f times the chart's pixels: is the zone or a "
                      "parameter far from the chart?",
                      growth);
        r->text = buf;
    } else {
        const Grid& out = plan.grid;
        // Indexes of the last column and row, so the samples lie on the grid's own edge cells and
        // not one beyond them.
        const int c = out.ncols - 1, rws = out.nrows - 1;
        // Maps one cell of the output grid back to a position on the chart. Cells are whole
        // numbers, so the sample is rounded first; positions without a finite answer are skipped,
        // which can leave fewer than 256 points.
        auto add = [&](double col, double row) {
            double x = 0, y = 0;
            get_loc(static_cast<int>(std::lround(col)), static_cast<int>(std::lround(row)), out,
                    chart->grid(), &x, &y);
            if (std::isfinite(x) && std::isfinite(y)) r->footprint.push_back({x, y});
        };
        // The four loops go round in one direction: along the first row, down the last column,
        // back along the last row and up the first column. With c = 640 this edge gives columns 0,
        // 10 and so on to 630, and the next begins at 640. polygon() joins the last point to the
        // first.
        for (int i = 0; i < kFootprintSamples; ++i) add(c * double(i) / kFootprintSamples, 0);
        for (int i = 0; i < kFootprintSamples; ++i) add(c, rws * double(i) / kFootprintSamples);
        for (int i = 0; i < kFootprintSamples; ++i) add(c * (1.0 - double(i) / kFootprintSamples), rws);
        for (int i = 0; i < kFootprintSamples; ++i) add(0, rws * (1.0 - double(i) / kFootprintSamples));
        r->text = "output, " + std::to_string(out.ncols) + " x " + std::to_string(out.nrows);
    }
}

// One zoom level of a tile file put together over a checkerboard: the
// highest whose tiles fit the picture.
std::unique_ptr<Picture> tile_mosaic(const std::string& path, const Job& job, const Worker& w) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and it has to be closed all
        // the same.
        sqlite3_close(db);
        return nullptr;
    }
    struct Level {
        int z;
        long x0, x1, y0, y1, count;
    };
    std::vector<Level> levels;
    sqlite3_stmt* q = nullptr;
    // Sorted by zoom level, so the first entry is the lowest and the last the highest; the choice
    // below and the caption rely on it. A failed query leaves the list empty, as for a file
    // without tiles.
    if (sqlite3_prepare_v2(db, "SELECT zoom_level, min(tile_column), max(tile_column), min(tile_row), "
                               "max(tile_row), count(*) FROM tiles GROUP BY zoom_level ORDER BY 1",
                           -1, &q, nullptr) == SQLITE_OK)
        while (sqlite3_step(q) == SQLITE_ROW)
            levels.push_back({sqlite3_column_int(q, 0), static_cast<long>(sqlite3_column_int64(q, 1)),
                              static_cast<long>(sqlite3_column_int64(q, 2)),
                              static_cast<long>(sqlite3_column_int64(q, 3)),
                              static_cast<long>(sqlite3_column_int64(q, 4)),
                              static_cast<long>(sqlite3_column_int64(q, 5))});
    sqlite3_finalize(q);
    const Level* pick = nullptr;
    // Later levels overwrite earlier ones, so the highest that fits remains. Eight tiles across
    // are 8 x 256 = 2048 and still fit; nine do not.
    for (const Level& l : levels)
        if (l.z >= 0 && l.z <= 30 && (l.x1 - l.x0 + 1) * 256 <= kPictureSide && (l.y1 - l.y0 + 1) * 256 <= kPictureSide)
            pick = &l;
    // When no level fits, the lowest is taken and shrunk below.
    if (!pick && !levels.empty()) pick = &levels.front();
    auto pic = std::make_unique<Picture>();
    if (!pick) {
        sqlite3_close(db);
        pic->message = "The tile file holds no tiles.";
        return pic;
    }
    const long cols = pick->x1 - pick->x0 + 1, rows = pick->y1 - pick->y0 + 1;
    const int side = 256;
    // Rounded up like step_for(): 20 tiles across are 5120 pixels and give a scale of 3.
    const int scale = static_cast<int>(std::max<long>(1, (std::max(cols, rows) * side + kPictureSide - 1) / kPictureSide));
    // Whole pixels, so that tiles meet without gaps. At scale 3 a cell is 85 pixels while the
    // shrunken tile is a little over 85; the clip below cuts off the excess.
    const int tile_px = side / scale;
    Surface s(cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(cols) * tile_px,
                                         static_cast<int>(rows) * tile_px));
    cairo_t* cr = cairo_create(s.get());
    // Light squares inside the tiles stored, darker where none is.
    for (long ty = 0; ty < rows * tile_px; ty += 16)
        for (long tx = 0; tx < cols * tile_px; tx += 16) {
            const double shade = ((tx / 16 + ty / 16) % 2) ? 0.55 : 0.62;
            cairo_set_source_rgb(cr, shade, shade, shade);
            cairo_rectangle(cr, double(tx), double(ty), 16, 16);
            cairo_fill(cr);
        }
    sqlite3_stmt* t = nullptr;
    long stored = 0;
    if (sqlite3_prepare_v2(db, "SELECT tile_column, tile_row, tile_data FROM tiles WHERE zoom_level = ?",
                           -1, &t, nullptr) == SQLITE_OK &&
        sqlite3_bind_int(t, 1, pick->z) == SQLITE_OK) {
        std::vector<Rgba> pixels;
        // A superseded job leaves the loop with the mosaic half filled. That picture is still
        // returned, but deliver() drops it by its generation.
        while (sqlite3_step(t) == SQLITE_ROW && w.current(job)) {
            const long x = static_cast<long>(sqlite3_column_int64(t, 0));
            const long y = static_cast<long>(sqlite3_column_int64(t, 1));
            const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(t, 2));
            // Copied because SQLite's pointer holds just until the next step. An empty blob gives
            // an empty vector.
            const std::vector<uint8_t> data(bytes, bytes + std::max(0, sqlite3_column_bytes(t, 2)));
            // A tile that cannot be decoded is not counted and leaves the dark squares showing, as
            // if it were not stored.
            if (!decode_tile(data, side, &pixels)) continue;
            ++stored;
            // The checkerboard square under each tile, lighter; the tile over it.
            const double ox = double(x - pick->x0) * tile_px, oy = double(pick->y1 - y) * tile_px;
            Surface tile(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side));
            unsigned char* d = cairo_image_surface_get_data(tile.get());
            const int stride = cairo_image_surface_get_stride(tile.get());
            for (int py = 0; py < side; ++py)
                for (int px = 0; px < side; ++px) {
                    const Rgba& p = pixels[static_cast<size_t>(py) * side + px];
                    // Cairo's ARGB32 wants colours already multiplied by their alpha: red 200 at
                    // alpha 128 is stored as 200 * 128 / 255 = 100.
                    const uint32_t a = p.a;
                    auto* o = reinterpret_cast<uint32_t*>(d + py * stride) + px;
                    *o = a << 24 | (p.r * a / 255) << 16 | (p.g * a / 255) << 8 | (p.b * a / 255);
                }
            cairo_surface_mark_dirty(tile.get());
            cairo_save(cr);
            // Confines both the squares and the tile to this cell. In a cell of 85 pixels the last
            // 16-pixel square starts at 80 and would otherwise run into the next tile.
            cairo_rectangle(cr, ox, oy, tile_px, tile_px);
            cairo_clip(cr);
            for (int sy = 0; sy < tile_px; sy += 16)
                for (int sx = 0; sx < tile_px; sx += 16) {
                    // The shade follows the position in the whole mosaic and not in the tile, so
                    // the pattern runs on across tile borders.
                    const long gx = static_cast<long>(ox) + sx, gy = static_cast<long>(oy) + sy;
                    const double shade = ((gx / 16 + gy / 16) % 2) ? 0.86 : 0.95;
                    cairo_set_source_rgb(cr, shade, shade, shade);
                    cairo_rectangle(cr, ox + sx, oy + sy, 16, 16);
                    cairo_fill(cr);
                }
            cairo_translate(cr, ox, oy);
            // The shift and scale have to come before the source is set, since cairo fixes the
            // source's position by the transform in force at that moment.
            cairo_scale(cr, 1.0 / scale, 1.0 / scale);
            cairo_set_source_surface(cr, tile.get(), 0, 0);
            cairo_paint(cr);
            cairo_restore(cr);
        }
    }
    sqlite3_finalize(t);
    sqlite3_close(db);
    cairo_destroy(cr);
    cairo_surface_flush(s.get());
    // Size in unreduced tile pixels, to match the scale set below; the view treats a mosaic just
    // like a reduced raster.
    pic->width = static_cast<int>(cols) * side;
    pic->height = static_cast<int>(rows) * side;
    pic->scale = scale;
    pic->caption = "zoom level " + std::to_string(pick->z) + " of " + std::to_string(levels.front().z) +
                   " to " + std::to_string(levels.back().z) + ": " + std::to_string(stored) +
                   (stored == 1 ? " tile" : " tiles");
    pic->surface = std::move(s);
    return pic;
}

void Worker::output(const Job& job, Result* r) {
    // Hands reduce() the test for a superseded job in the branches that use it; below it also
    // tells cancellation from failure.
    auto live = [&] { return current(job); };
    std::unique_ptr<Picture> pic;
    if (job.format == "mbtiles") {
        pic = tile_mosaic(job.path, job, *this);
    } else if (job.format == "kap") {
        // Has its own source and cache, so looking at an output does not close the chart kept open
        // for detail jobs.
        if (const std::unique_ptr<RasterSource> image = open_for_look(job.path)) {
            RowCache cache(*image);
            pic = std::make_unique<Picture>();
            pic->width = image->grid().raw_width;
            pic->height = image->grid().raw_height;
            const std::vector<uint32_t> palette = palette_of(*image);
            const int step = step_for(pic->width, pic->height);
            pic->scale = step;
            pic->surface = reduce(0, 0, pic->width, pic->height, step, palette,
                                  [&](int y) { return cache.get(y); }, live);
        }
    } else if (job.format == "tiff") {
        // This handle's warnings (the GeoTIFF tags libtiff does not know)
        // are nobody's business; the process's handlers stay as they are.
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        // Returning 1 tells libtiff the warning has been dealt with, so it does not go on to the
        // process-wide handler.
        TIFFOpenOptionsSetWarningHandlerExtR(
            options, [](TIFF*, void*, const char*, const char*, va_list) { return 1; }, nullptr);
        TIFF* tif = TIFFOpenExt(job.path.c_str(), "r", options);
        TIFFOpenOptionsFree(options);
        if (tif) {
            // The sizes start at zero, so a file that lacks either tag fails the test below.
            uint32_t w = 0, h = 0;
            uint16_t bits = 0, *red = nullptr, *green = nullptr, *blue = nullptr;
            TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
            TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
            TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
            // Just 8-bit images with a colour map are drawn, because reduce() takes one palette
            // index per byte. Anything else leaves pic null and ends as a failure.
            if (bits == 8 && TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) && w > 0 && h > 0 &&
                w < (1u << 20) && h < (1u << 20)) {
                std::vector<uint32_t> palette(256);
                // TIFF colour maps hold 16-bit values, so the high byte is taken: 0xFF00 becomes
                // 255.
                for (int i = 0; i < 256; ++i)
                    palette[static_cast<size_t>(i)] = static_cast<uint32_t>(red[i] >> 8) << 16 |
                                                      static_cast<uint32_t>(green[i] >> 8) << 8 | (blue[i] >> 8);
                // The extra w bytes ensure that reduce() can read w indices from the buffer
                // whatever scanline size libtiff reports.
                std::vector<unsigned char> line(static_cast<size_t>(TIFFScanlineSize(tif)) + w);
                pic = std::make_unique<Picture>();
                pic->width = static_cast<int>(w);
                pic->height = static_cast<int>(h);
                const int step = step_for(pic->width, pic->height);
                pic->scale = step;
                // Rows come in order, as the file's strips hold them.
                pic->surface = reduce(0, 0, pic->width, pic->height, step, palette,
                                      [&](int y) -> const unsigned char* {
                                          return TIFFReadScanline(tif, line.data(), static_cast<uint32_t>(y)) == 1
                                                     ? line.data()
                                                     : nullptr;
                                      },
                                      live);
            }
            TIFFClose(tif);
        }
    } else if (job.format == "raw" && job.columns > 0 && job.rows > 0 && job.palette.size() == 256) {
        // Reached only with a known size and a full palette of 256 colours. The palette comes from
        // the chart, so a raw output cannot be drawn without one.
        if (FILE* f = std::fopen(job.path.c_str(), "rb")) {
            std::vector<unsigned char> line(static_cast<size_t>(job.columns));
            pic = std::make_unique<Picture>();
            pic->width = job.columns;
            pic->height = job.rows;
            const int step = step_for(pic->width, pic->height);
            pic->scale = step;
            pic->surface = reduce(0, 0, pic->width, pic->height, step, job.palette,
                                  [&](int) -> const unsigned char* {
                                      // Takes the next row from the file, whatever row number is
                                      // asked for. When the file is too short the missing rows
                                      // come back null and are drawn black.
                                      return std::fread(line.data(), 1, line.size(), f) == line.size()
                                                 ? line.data()
                                                 : nullptr;
                                  },
                                  live);
            std::fclose(f);
        }
    }
    // A picture without a surface is kept only if it carries a message, as the mosaic of an empty
    // tile file does.
    if (!pic || (!pic->surface && pic->message.empty())) {
        if (live()) r->failed = true;
        return;
    }
    // The mosaic has already written its own caption with the zoom levels; the other formats get
    // their size.
    if (pic->caption.empty())
        pic->caption = "output, " + std::to_string(pic->width) + " x " + std::to_string(pic->height) + " pixels";
    r->picture = std::move(pic);
}

// --- what the pane shows ----------------------------------------------------------------

struct Pane {
    // chart_path is the resolved file and stays empty unless a chart was found. Detail and
    // footprint requests both test it before posting a job.
    std::string chart_path, output_path;
    // The detail is a part of the chart, painted over the coarse picture; it is never used with
    // the output.
    std::unique_ptr<Picture> chart, output, detail;
    std::vector<Point> footprint;
    std::string footprint_text;
    std::string chart_message;  // why the chart is not drawn
    bool showing_output = false;
    bool chart_pending = false;
    // A zoom of 1 fits the whole picture in the pane. The centre is kept in source pixels, so
    // resizing the pane does not move it.
    double zoom = 1.0, cx = 0.0, cy = 0.0;  // the source pixel in the middle
    bool dragging = false;
    // The pointer and the centre as they were when the button went down.
    double drag_x = 0, drag_y = 0, drag_cx = 0, drag_cy = 0;
    // Zero when no timer waits. The callbacks clear them on running, so that an id already spent
    // is not removed again.
    guint footprint_timer = 0, detail_timer = 0;
} pane;

// Built on first use; its destructor joins the thread when the program exits. The thread itself
// starts with the first job.
Worker* the_worker() {
    static Worker worker;
    return &worker;
}

// Null while the chosen picture is absent, for instance before its job has finished, so callers
// must test it.
Picture* shown_picture() { return pane.showing_output ? pane.output.get() : pane.chart.get(); }

void update_caption() {
    const GuiWidgets& w = gui_widgets();
    std::string markup;
    // Captions hold text from the chart's header, and a bare & or < would make the markup invalid.
    auto esc = [](const std::string& s) {
        gchar* e = g_markup_escape_text(s.c_str(), -1);
        std::string out = e;
        g_free(e);
        return out;
    };
    const Picture* p = shown_picture();
    if (pane.showing_output) {
        markup = p ? esc(p->caption) : "";
    } else if (pane.chart) {
        // Eight characters hold "#rrggbb" and its closing zero exactly.
        char colours[3][8];
        for (int i = 0; i < 3; ++i)
            std::snprintf(colours[i], sizeof colours[i], "#%06x",
                          (i == 0 ? kOutlineColour : i == 1 ? kRefColour : kFootprintColour));
        markup = esc(pane.chart->caption) + "\n<span foreground='" + colours[0] + "'>■</span> outline  " +
                 "<span foreground='" + colours[1] + "'>✚</span> reference points";
        if (!pane.footprint_text.empty())
            markup += std::string("  <span foreground='") + colours[2] + "'>■</span> " + esc(pane.footprint_text);
    }
    gtk_label_set_markup(GTK_LABEL(w.preview_caption), markup.c_str());
    gchar* plain = nullptr;
    // The same markup is turned back into plain text for the drawing area's accessible
    // description. If parsing fails, plain stays null and the description is emptied.
    pango_parse_markup(markup.c_str(), -1, 0, nullptr, &plain, nullptr, nullptr);
    atk_object_set_description(gtk_widget_get_accessible(w.preview_area), plain ? plain : "");
    g_free(plain);
}

// Resets the shared view for whichever picture is shown, or to (0, 0) without one. The detail was
// decoded for a closer look and is dropped. Redrawing is left to the caller.
void fit_view() {
    const Picture* p = shown_picture();
    pane.zoom = 1.0;
    pane.cx = p ? p->width / 2.0 : 0.0;
    pane.cy = p ? p->height / 2.0 : 0.0;
    pane.detail.reset();
}

// Screen pixels per source pixel, and the screen position of source (0, 0).
void view_transform(const Picture& p, double* s, double* ox, double* oy) {
    GtkWidget* area = gui_widgets().preview_area;
    const double aw = gtk_widget_get_allocated_width(area), ah = gtk_widget_get_allocated_height(area);
    // The 0.96 leaves a small margin. A chart of 4000 x 2000 in a pane of 1000 x 800 gives
    // min(0.25, 0.4) * 0.96 = 0.24, and centred at 2000 its left edge falls at 500 - 2000 * 0.24 =
    // 20. The 1 guards against dividing by zero.
    const double fit = std::min(aw / std::max(1, p.width), ah / std::max(1, p.height)) * 0.96;
    *s = fit * pane.zoom;
    *ox = aw / 2.0 - pane.cx * *s;
    *oy = ah / 2.0 - pane.cy * *s;
}

gboolean request_detail(gpointer);

void view_changed() {
    GtkWidget* area = gui_widgets().preview_area;
    gtk_widget_queue_draw(area);
    // Each change restarts the wait, so dragging or turning the wheel redraws at once but asks for
    // a decode only after 150 ms of rest.
    if (pane.detail_timer) g_source_remove(pane.detail_timer);
    pane.detail_timer = g_timeout_add(150, request_detail, nullptr);
}

// A closer look than the whole picture holds: the part shown, decoded anew.
gboolean request_detail(gpointer) {
    pane.detail_timer = 0;
    const Picture* p = pane.chart.get();
    if (pane.showing_output || !p || pane.chart_path.empty()) return G_SOURCE_REMOVE;
    double s = 0, ox = 0, oy = 0;
    view_transform(*p, &s, &ox, &oy);
    // s * scale is the screen size of one picture pixel. With a scale of 3, s = 0.24 gives 0.72
    // and the whole picture suffices, while s = 0.5 gives 1.5 and calls for detail. The bumped
    // generation stops a detail still being decoded from appearing later.
    if (s * p->scale <= 1.05) {
        pane.detail.reset();
        ++the_worker()->generation[kDetail];
        return G_SOURCE_REMOVE;
    }
    GtkWidget* area = gui_widgets().preview_area;
    Job job;
    job.kind = kDetail;
    job.path = pane.chart_path;
    // The pane's corners turned back into source pixels and cut to the chart, so nothing outside
    // it is asked for.
    job.x0 = std::max(0.0, -ox / s);
    job.y0 = std::max(0.0, -oy / s);
    job.x1 = std::min<double>(p->width, (gtk_widget_get_allocated_width(area) - ox) / s);
    job.y1 = std::min<double>(p->height, (gtk_widget_get_allocated_height(area) - oy) / s);
    // Rounded down so that the detail is no coarser than the screen: s = 0.4 gives step 2, each
    // picture pixel then covering 0.8 of a screen pixel. From s = 1 upwards nothing is reduced.
    job.step = std::max(1, static_cast<int>(std::floor(1.0 / s)));
    // The old detail stays in the pane until the new one arrives; it carries its own corner and
    // scale and so is still drawn in the right place.
    job.generation = ++the_worker()->generation[kDetail];
    the_worker()->post(std::move(job));
    return G_SOURCE_REMOVE;
}

void paint(cairo_t* cr, const Picture& p, double s, double ox, double oy) {
    if (!p.surface) return;
    cairo_save(cr);
    // The corner is in source pixels and so is multiplied by s alone; only the surface's own
    // pixels are further enlarged by its scale.
    cairo_translate(cr, ox + p.x0 * s, oy + p.y0 * s);
    cairo_scale(cr, s * p.scale, s * p.scale);
    cairo_set_source_surface(cr, p.surface.get(), 0, 0);
    // Enlarged pixels keep hard edges, shrunken ones are smoothed. The filter belongs to the
    // source pattern and has to be set after it.
    cairo_pattern_set_filter(cairo_get_source(cr), s * p.scale >= 1.0 ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
}

void set_colour(cairo_t* cr, unsigned rgb) {
    cairo_set_source_rgb(cr, (rgb >> 16 & 0xff) / 255.0, (rgb >> 8 & 0xff) / 255.0, (rgb & 0xff) / 255.0);
}

void polygon(cairo_t* cr, const std::vector<Point>& pts, double s, double ox, double oy) {
    for (size_t i = 0; i < pts.size(); ++i) {
        // Points are transformed here and not through cairo, so the line keeps its width at any
        // zoom. Rounding and adding a half puts them on pixel centres.
        const double x = std::round(ox + pts[i].x * s) + 0.5, y = std::round(oy + pts[i].y * s) + 0.5;
        if (i == 0) cairo_move_to(cr, x, y);
        else cairo_line_to(cr, x, y);
    }
    cairo_close_path(cr);
    cairo_stroke(cr);
}

void centred_text(GtkWidget* area, cairo_t* cr, const std::string& text) {
    PangoLayout* layout = gtk_widget_create_pango_layout(area, text.c_str());
    const int aw = gtk_widget_get_allocated_width(area), ah = gtk_widget_get_allocated_height(area);
    // Leaves 24 pixels at either side. The lower limit of 1 matters in a very narrow pane, since a
    // negative width would switch wrapping off.
    pango_layout_set_width(layout, std::max(1, aw - 48) * PANGO_SCALE);
    pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    int tw = 0, th = 0;
    pango_layout_get_pixel_size(layout, &tw, &th);
    GtkStyleContext* style = gtk_widget_get_style_context(area);
    gtk_render_layout(style, cr, 24, (ah - th) / 2.0, layout);
    g_object_unref(layout);
}

gboolean draw(GtkWidget* area, cairo_t* cr, gpointer) {
    const int aw = gtk_widget_get_allocated_width(area), ah = gtk_widget_get_allocated_height(area);
    cairo_set_source_rgb(cr, 0.90, 0.90, 0.91);
    cairo_rectangle(cr, 0, 0, aw, ah);
    cairo_fill(cr);
    const Picture* p = shown_picture();
    if (!p || !p->surface) {
        std::string text;
        // An output picture without a surface carries the reason in its message; a null one means
        // the worker has not finished yet.
        if (pane.showing_output) text = p ? p->message : "Showing the output…";
        else if (!pane.chart_message.empty()) text = pane.chart_message;
        else if (pane.chart_pending) text = "Reading the chart…";
        else text = "Choose a chart with Browse…, or drop one on the window.";
        centred_text(area, cr, text);
        return FALSE;
    }
    double s = 0, ox = 0, oy = 0;
    view_transform(*p, &s, &ox, &oy);
    paint(cr, *p, s, ox, oy);
    // Painted over the coarse picture, which still fills whatever the detail does not reach while
    // the view moves.
    if (!pane.showing_output && pane.detail) paint(cr, *pane.detail, s, ox, oy);
    if (pane.showing_output) return FALSE;
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(cr, 2.0);
    set_colour(cr, kOutlineColour);
    if (p->outline.size() >= 3) polygon(cr, p->outline, s, ox, oy);
    if (pane.footprint.size() >= 3) {
        const double dash[] = {8.0, 4.0};
        cairo_set_dash(cr, dash, 2, 0);
        set_colour(cr, kFootprintColour);
        polygon(cr, pane.footprint, s, ox, oy);
        // Back to a solid line, or the crosses of the reference points would be dashed too.
        cairo_set_dash(cr, nullptr, 0, 0);
    }
    set_colour(cr, kRefColour);
    for (const Point& r : p->refs) {
        const double x = std::round(ox + r.x * s) + 0.5, y = std::round(oy + r.y * s) + 0.5;
        cairo_move_to(cr, x - 5, y);
        cairo_line_to(cr, x + 5, y);
        cairo_move_to(cr, x, y - 5);
        cairo_line_to(cr, x, y + 5);
    }
    // One stroke draws the crosses together, since they were gathered into a single path.
    cairo_stroke(cr);
    return FALSE;
}

void zoom_at(double factor, double sx, double sy) {
    const Picture* p = shown_picture();
    if (!p || !p->surface) return;
    double s = 0, ox = 0, oy = 0;
    view_transform(*p, &s, &ox, &oy);
    // view_transform() returns fit times zoom, so dividing by the zoom gives back the scale at
    // which the picture just fits.
    const double fit = s / pane.zoom;
    const double max_zoom = std::max(1.0, kMaxZoomPixels / fit);
    // Zooming out stops at the fitted view. The upper limit is at least 1, so the range stays
    // valid for a tiny picture whose fitted scale already exceeds 16.
    const double zoom = std::clamp(pane.zoom * factor, 1.0, max_zoom);
    // The source pixel under the pointer stays there.
    const double px = (sx - ox) / s, py = (sy - oy) / s;
    // In a pane 1000 wide with centre 2000 and s = 0.24, a pointer at 740 is over source column
    // 3000. A factor of 1.25 gives ns = 0.3 and a new centre of 3000 - 240 / 0.3 = 2200, which
    // puts 3000 at 740 again.
    const double ns = fit * zoom;
    pane.zoom = zoom;
    pane.cx = std::clamp(px - (sx - gtk_widget_get_allocated_width(gui_widgets().preview_area) / 2.0) / ns, 0.0,
                         double(p->width));
    pane.cy = std::clamp(py - (sy - gtk_widget_get_allocated_height(gui_widgets().preview_area) / 2.0) / ns, 0.0,
                         double(p->height));
    // Back at the fitted view the picture is centred again, wherever the pointer was. The exact
    // comparison holds because clamp returns the bound itself.
    if (zoom == 1.0) fit_view();
    view_changed();
}

gboolean scrolled(GtkWidget*, GdkEventScroll* e, gpointer) {
    double dy = 0;
    if (e->direction == GDK_SCROLL_UP) dy = -1;
    else if (e->direction == GDK_SCROLL_DOWN) dy = 1;
    else if (e->direction == GDK_SCROLL_SMOOTH) dy = e->delta_y;
    // A notch up gives 1.25 and a notch down 0.8, so the two cancel out. Smooth scrolling brings
    // fractions: half a notch up is about 1.12.
    if (dy != 0) zoom_at(std::pow(1.25, -dy), e->x, e->y);
    return TRUE;
}

gboolean pressed(GtkWidget* area, GdkEventButton* e, gpointer) {
    // Key presses go to the widget with the focus, so a click makes the zoom and arrow keys work.
    gtk_widget_grab_focus(area);
    if (e->button != 1) return FALSE;
    if (e->type == GDK_2BUTTON_PRESS) {
        fit_view();
        view_changed();
        return TRUE;
    }
    pane.dragging = true;
    pane.drag_x = e->x;
    pane.drag_y = e->y;
    pane.drag_cx = pane.cx;
    pane.drag_cy = pane.cy;
    return TRUE;
}

gboolean released(GtkWidget*, GdkEventButton* e, gpointer) {
    if (e->button == 1) pane.dragging = false;
    return TRUE;
}

gboolean moved(GtkWidget*, GdkEventMotion* e, gpointer) {
    const Picture* p = shown_picture();
    if (!pane.dragging || !p) return FALSE;
    double s = 0, ox = 0, oy = 0;
    view_transform(*p, &s, &ox, &oy);
    // Measured from where the drag began and not from the last event, so clamping at an edge does
    // not make the picture slip against the pointer. At s = 0.24 a move of 48 pixels to the right
    // shifts the centre 200 source pixels left.
    pane.cx = std::clamp(pane.drag_cx - (e->x - pane.drag_x) / s, 0.0, double(p->width));
    pane.cy = std::clamp(pane.drag_cy - (e->y - pane.drag_y) / s, 0.0, double(p->height));
    view_changed();
    return TRUE;
}

// +, - and 0 zoom; the arrows pan.
gboolean key(GtkWidget* area, GdkEventKey* e, gpointer) {
    const double mx = gtk_widget_get_allocated_width(area) / 2.0, my = gtk_widget_get_allocated_height(area) / 2.0;
    const Picture* p = shown_picture();
    // The scale of 1 stands in when there is no picture, so the divisions below remain valid.
    double s = 1, ox = 0, oy = 0;
    if (p) view_transform(*p, &s, &ox, &oy);
    switch (e->keyval) {
        case GDK_KEY_plus: case GDK_KEY_equal: case GDK_KEY_KP_Add: zoom_at(1.25, mx, my); return TRUE;
        case GDK_KEY_minus: case GDK_KEY_KP_Subtract: zoom_at(0.8, mx, my); return TRUE;
        case GDK_KEY_0: case GDK_KEY_KP_0: fit_view(); view_changed(); return TRUE;
        // Divided by the scale, so an arrow moves the picture 40 screen pixels at any zoom.
        case GDK_KEY_Left: pane.cx -= 40 / s; break;
        case GDK_KEY_Right: pane.cx += 40 / s; break;
        case GDK_KEY_Up: pane.cy -= 40 / s; break;
        case GDK_KEY_Down: pane.cy += 40 / s; break;
        // Other keys are passed on, which keeps Tab and the window's shortcuts working.
        default: return FALSE;
    }
    if (p) {
        pane.cx = std::clamp(pane.cx, 0.0, double(p->width));
        pane.cy = std::clamp(pane.cy, 0.0, double(p->height));
    }
    view_changed();
    return TRUE;
}

void show_output_toggled(GtkToggleButton* button, gpointer) {
    const bool output = gtk_toggle_button_get_active(button);
    // Nothing to do when the button merely catches up with the state, so the view is not reset for
    // it.
    if (output == pane.showing_output) return;
    pane.showing_output = output;
    // The two pictures may differ in size while sharing one centre and zoom, so the view starts
    // afresh with each switch.
    fit_view();
    update_caption();
    view_changed();
}

void fit_clicked(GtkButton*, gpointer) {
    fit_view();
    view_changed();
}

// Why a chart cannot be drawn, in its reader's own words.
std::string unreadable(const std::string& path) {
    // No path is no error: the empty answer lets draw() show its invitation to choose a chart.
    if (path.empty()) return "";
    std::string resolved;
    if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS) && BSB_chart_file(path).empty())
        return path + " cannot be shown: there is no such file.";
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) return path + " holds no chart to show.";
    if (!find_raster_source(path, &resolved, Context{}))
        return path + " cannot be shown: it is not a BSB chart.";
    // The reader's last line says why.
    std::string said;
    Context context;
    // Each line that is not just line breaks replaces the one before, so the last remains. The
    // lambda refers to said, which must outlive the open below.
    context.diagnostics = [&said](Severity, const std::string& line) {
        const size_t start = line.find_first_not_of('\n');
        if (start != std::string::npos) said = line.substr(start);
    };
    // Opened once more just to collect the diagnostics; the source returned is discarded at once.
    open_for_look(resolved, context);
    return resolved + " cannot be shown" + (said.empty() ? "." : ": " + said);
}

gboolean deliver(gpointer) {
    for (std::unique_ptr<Result>& r : the_worker()->take()) {
        // The pane may have moved on since the job finished, to another chart for example, so its
        // result must not be shown.
        if (!the_worker()->current(r->job)) continue;
        switch (r->job.kind) {
            case kChart:
                pane.chart_pending = false;
                // Null after a failure, in which case the message set next takes the picture's
                // place.
                pane.chart = std::move(r->picture);
                pane.chart_message = r->failed ? unreadable(r->job.path) : "";
                // While the output is shown its view is left alone; switching back to the chart
                // fits it anyway.
                if (!pane.showing_output) fit_view();
                break;
            case kDetail:
                // A null picture clears the detail, leaving the coarse chart.
                pane.detail = std::move(r->picture);
                break;
            case kFootprint:
                pane.footprint = std::move(r->footprint);
                pane.footprint_text = r->text;
                break;
            case kOutput:
                pane.output = std::move(r->picture);
                if (!pane.output) {
                    // An empty picture with a message ends the waiting text in draw(), which a
                    // null pointer would keep on screen.
                    pane.output = std::make_unique<Picture>();
                    pane.output->message = r->job.path + " cannot be shown.";
                }
                if (pane.showing_output) fit_view();
                break;
            default:
                break;
        }
        update_caption();
        gtk_widget_queue_draw(gui_widgets().preview_area);
    }
    return G_SOURCE_REMOVE;
}

gboolean footprint_due(gpointer) {
    pane.footprint_timer = 0;
    Worker* worker = the_worker();
    // Bumped before the tests below, so a footprint being worked out for older parameters is
    // dropped even if no new one is asked for.
    const unsigned generation = ++worker->generation[kFootprint];
    pane.footprint.clear();
    pane.footprint_text.clear();
    ProjInfo proj;
    const bool tiles = chosen_format().tiles();
    if (pane.chart_path.empty() || tiles || pane.chart_message.size() || !panel_read_quietly(&proj)) {
        // Reached when the parameters could not be read although the chart and the format are
        // fine; in the other cases the text stays empty.
        if (!pane.chart_path.empty() && !tiles && pane.chart_message.empty())
            pane.footprint_text = "output: the parameters are not complete";
        update_caption();
        gtk_widget_queue_draw(gui_widgets().preview_area);
        return G_SOURCE_REMOVE;
    }
    Job job;
    job.kind = kFootprint;
    job.generation = generation;
    job.path = pane.chart_path;
    job.proj = proj;
    worker->post(std::move(job));
    return G_SOURCE_REMOVE;
}

void area_destroyed(GtkWidget*, gpointer) {
    // The worker is joined first, so no new result can arrive for a widget that is going away. The
    // timers follow, since their callbacks would ask for its size or redraw it.
    preview_stop();
    if (pane.footprint_timer) g_source_remove(pane.footprint_timer);
    if (pane.detail_timer) g_source_remove(pane.detail_timer);
    pane.footprint_timer = pane.detail_timer = 0;
    pane.chart.reset();
    pane.output.reset();
    pane.detail.reset();
}

}  // namespace

GtkWidget* preview_new() {
    GuiWidgets& w = gui_widgets();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    GtkWidget* tools = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GtkWidget* linked = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_style_context_add_class(gtk_widget_get_style_context(linked), "linked");
    w.preview_chart_button = gtk_radio_button_new_with_mnemonic(nullptr, "Ch_art");
    w.preview_output_button = gtk_radio_button_new_with_mnemonic_from_widget(
        GTK_RADIO_BUTTON(w.preview_chart_button), "Ou_tput");
    for (GtkWidget* b : {w.preview_chart_button, w.preview_output_button}) {
        // Without the indicator the radio buttons look like two joined push buttons, though
        // choosing one still releases the other.
        gtk_toggle_button_set_mode(GTK_TOGGLE_BUTTON(b), FALSE);
        gtk_box_pack_start(GTK_BOX(linked), b, FALSE, FALSE, 0);
    }
    gtk_widget_set_tooltip_text(w.preview_chart_button, "Show the chart");
    gtk_widget_set_tooltip_text(w.preview_output_button, "Show the last run's output");
    // Enabled by preview_load_output() once there is an output to show.
    gtk_widget_set_sensitive(w.preview_output_button, FALSE);
    w.preview_fit_button = gtk_button_new_with_label("Fit");
    gtk_widget_set_tooltip_text(w.preview_fit_button, "Show the whole picture (0)");
    atk_object_set_name(gtk_widget_get_accessible(w.preview_fit_button), "Fit the picture to the pane");
    gtk_box_pack_start(GTK_BOX(tools), linked, FALSE, FALSE, 0);
    gtk_box_pack_end(GTK_BOX(tools), w.preview_fit_button, FALSE, FALSE, 0);
    GtkWidget* hint = gtk_label_new("Wheel: zoom · drag: move");
    gtk_style_context_add_class(gtk_widget_get_style_context(hint), "dim-label");
    // Widgets packed at the end line up from the right, so the hint stands to the left of the Fit
    // button added before it.
    gtk_box_pack_end(GTK_BOX(tools), hint, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), tools, FALSE, FALSE, 0);

    w.preview_area = gtk_drawing_area_new();
    gtk_widget_set_size_request(w.preview_area, 360, 260);
    gtk_widget_set_can_focus(w.preview_area, TRUE);
    // A drawing area does not receive these events unless it asks for them; without the masks the
    // handlers connected below would stay silent.
    gtk_widget_add_events(w.preview_area, GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_BUTTON_PRESS_MASK |
                                              GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                              GDK_KEY_PRESS_MASK);
    atk_object_set_name(gtk_widget_get_accessible(w.preview_area), "Chart preview");
    atk_object_set_role(gtk_widget_get_accessible(w.preview_area), ATK_ROLE_IMAGE);
    GtkWidget* frame = gtk_frame_new(nullptr);
    gtk_container_add(GTK_CONTAINER(frame), w.preview_area);
    gtk_box_pack_start(GTK_BOX(box), frame, TRUE, TRUE, 0);
    w.preview_caption = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(w.preview_caption), 0.0f);
    gtk_label_set_line_wrap(GTK_LABEL(w.preview_caption), TRUE);
    gtk_label_set_ellipsize(GTK_LABEL(w.preview_caption), PANGO_ELLIPSIZE_END);
    gtk_label_set_lines(GTK_LABEL(w.preview_caption), 2);
    gtk_label_set_width_chars(GTK_LABEL(w.preview_caption), 20);
    // Two lines' room always, so the pane never moves as its caption changes.
    PangoLayout* two = gtk_widget_create_pango_layout(w.preview_caption, "Ag\nAg");
    // Measured with the label's own font, so the reserved height follows the user's font size.
    int two_width = 0, two_height = 0;
    pango_layout_get_pixel_size(two, &two_width, &two_height);
    g_object_unref(two);
    gtk_widget_set_size_request(w.preview_caption, -1, two_height);
    gtk_label_set_yalign(GTK_LABEL(w.preview_caption), 0.0f);
    gtk_box_pack_start(GTK_BOX(box), w.preview_caption, FALSE, FALSE, 0);

    g_signal_connect(w.preview_area, "draw", G_CALLBACK(draw), nullptr);
    g_signal_connect(w.preview_area, "scroll-event", G_CALLBACK(scrolled), nullptr);
    g_signal_connect(w.preview_area, "button-press-event", G_CALLBACK(pressed), nullptr);
    g_signal_connect(w.preview_area, "button-release-event", G_CALLBACK(released), nullptr);
    g_signal_connect(w.preview_area, "motion-notify-event", G_CALLBACK(moved), nullptr);
    g_signal_connect(w.preview_area, "key-press-event", G_CALLBACK(key), nullptr);
    g_signal_connect(w.preview_area, "destroy", G_CALLBACK(area_destroyed), nullptr);
    // One handler is enough: switching either way toggles the output button as well.
    g_signal_connect(w.preview_output_button, "toggled", G_CALLBACK(show_output_toggled), nullptr);
    g_signal_connect(w.preview_fit_button, "clicked", G_CALLBACK(fit_clicked), nullptr);
    return box;
}

void preview_load_chart(const std::string& chart) {
    Worker* worker = the_worker();
    // The counters are bumped before anything else changes, so results of the previous chart still
    // on their way are dropped by deliver(). The footprint is not requested here but by
    // preview_system_changed().
    const unsigned generation = ++worker->generation[kChart];
    ++worker->generation[kDetail];
    ++worker->generation[kFootprint];
    pane.chart_path.clear();
    pane.chart.reset();
    pane.detail.reset();
    pane.footprint.clear();
    pane.footprint_text.clear();
    pane.chart_message.clear();
    pane.chart_pending = false;
    // An earlier run's output is another chart's.
    ++worker->generation[kOutput];
    pane.output.reset();
    pane.output_path.clear();
    gtk_widget_set_sensitive(gui_widgets().preview_output_button, FALSE);
    // If the output was showing, this runs show_output_toggled() at once. The pictures are gone by
    // then, so the view is simply reset until the chart arrives.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(gui_widgets().preview_chart_button), TRUE);
    std::string resolved;
    // A directory is turned away before the search; unreadable() words that case, as it does a
    // missing or unknown file.
    if (!chart.empty() && !g_file_test(chart.c_str(), G_FILE_TEST_IS_DIR) &&
        find_raster_source(chart, &resolved, Context{})) {
        pane.chart_path = resolved;
        pane.chart_pending = true;
        Job job;
        job.kind = kChart;
        job.generation = generation;
        job.path = resolved;
        worker->post(std::move(job));
    } else {
        pane.chart_message = unreadable(chart);
    }
    update_caption();
    gtk_widget_queue_draw(gui_widgets().preview_area);
}

void preview_system_changed() {
    // May be called before the preview has been built.
    if (!gui_widgets().preview_area) return;
    // Each change restarts the 200 ms wait, so typing a parameter leads to one footprint and not
    // one per keystroke.
    if (pane.footprint_timer) g_source_remove(pane.footprint_timer);
    pane.footprint_timer = 0;
    // Without a chart there is nothing to wait for.
    if (pane.chart_path.empty()) {
        // Called directly, it clears the old footprint and its text at once, and posts no job.
        footprint_due(nullptr);
        return;
    }
    pane.footprint_timer = g_timeout_add(200, footprint_due, nullptr);
}

void preview_load_output(const std::string& path, const std::string& format, int columns,
                         int rows) {
    Worker* worker = the_worker();
    const unsigned generation = ++worker->generation[kOutput];
    pane.output_path = path;
    pane.output.reset();
    GtkWidget* button = gui_widgets().preview_output_button;
    gtk_widget_set_sensitive(button, !path.empty());
    // Without an output the pane returns to the chart. The generation was already bumped, so an
    // output still being read will not appear.
    if (path.empty()) {
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(gui_widgets().preview_chart_button), TRUE);
        return;
    }
    Job job;
    job.kind = kOutput;
    job.generation = generation;
    job.path = path;
    job.format = format;
    // A raw file says nothing of itself: its size is the loop's, its
    // colours the chart's.
    job.columns = columns;
    job.rows = rows;
    // Copied, since the chart may be replaced while the worker still needs the colours. Without a
    // chart the palette stays empty and a raw output is reported as not showable.
    if (pane.chart) job.palette = pane.chart->palette;
    worker->post(std::move(job));
    // Runs show_output_toggled() when the chart was showing, which fits the view. The output is
    // still null, so the pane says that it is being prepared.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), TRUE);
    pane.showing_output = true;
    update_caption();
    gtk_widget_queue_draw(gui_widgets().preview_area);
}

void preview_stop() {
    the_worker()->stop();
    // The dropped jobs will bring no result, so nothing else would clear this.
    pane.chart_pending = false;
}

bool preview_busy() {
    // The timers count because work may follow when they run out; without them the preview would
    // seem idle just before a footprint or detail is requested.
    return the_worker()->busy() || pane.footprint_timer != 0 || pane.detail_timer != 0;
}

PreviewFacts preview_facts() {
    PreviewFacts f;
    f.showing_output = pane.showing_output;
    // Without a picture the size and the counts keep their defaults. Outline and reference points
    // are reported for the chart alone, as that is where they are drawn.
    if (const Picture* p = shown_picture()) {
        f.width = p->width;
        f.height = p->height;
        f.message = p->message;
        if (!pane.showing_output) {
            f.outline_points = p->outline.size();
            f.ref_points = p->refs.size();
        }
    }
    // A chart that failed has no picture to carry a message, so the reason comes from the pane.
    if (!pane.showing_output && f.message.empty()) f.message = pane.chart_message;
    f.footprint_points = pane.footprint.size();
    f.zoom = pane.zoom;
    f.centre_x = pane.cx;
    f.centre_y = pane.cy;
    f.detail = pane.detail != nullptr;
    // The text as shown, without its markup.
    f.caption = gtk_label_get_text(GTK_LABEL(gui_widgets().preview_caption));
    return f;
}
