// The engine's conversions a grid has been asked for, kept by the grid
// (see reproject/engine.h): a conversion's output grid keeps the ones from
// the output to the chart, the chart's grid (its source's) the chart's own.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace engine {
class Transformer;
}
struct GridSystem;

class GridEngines {
public:
    GridEngines() = default;
    // A copy starts empty: the copy's system may be changed after.
    GridEngines(const GridEngines&) {}
    GridEngines& operator=(const GridEngines&) { return *this; }

    // The conversion from `from` (on from_datum) to `to` (on to_datum) with
    // the output longitudes centred on out_lon_centre (radians, NaN: none),
    // made on the first call for it; safe on any number of threads.
    std::shared_ptr<const engine::Transformer> get(const GridSystem& from, long from_datum,
                                                   const GridSystem& to, long to_datum,
                                                   double out_lon_centre) const;

private:
    // A system as far as the engine sees it.
    struct Side {
        long code, zone, unit, datum;
        double parm[15];
    };
    struct Made {
        Side from, to;
        double centre;
        std::shared_ptr<const engine::Transformer> transformer;
    };
    // A grid meets few systems; the oldest is dropped beyond these.
    static constexpr std::size_t kKept = 8;
    mutable std::mutex mutex_;
    mutable std::vector<Made> made_;
    mutable std::size_t next_ = 0;
};
