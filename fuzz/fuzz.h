// Entry points of the fuzzing harnesses. Each takes one input as libFuzzer
// hands it over and returns 0; the fuzzing build wraps them as
// LLVMFuzzerTestOneInput, the test suite replays saved inputs through them.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes as a KAP chart: open, header records and field lookups,
// geo-referencing, every row decoded (skewed charts through the rotation).
int fuzz_chart_input(const uint8_t* data, size_t size);
// Bytes as the answer reader's input and as a whole answer file for the
// console dialogue, then the output-name questions.
int fuzz_answers_input(const uint8_t* data, size_t size);
// Bytes as vorenza-transform's source and target descriptions (first two
// lines) and "x y" lines; every number also through the packed-angle entry.
int fuzz_transform_input(const uint8_t* data, size_t size);
// Bytes as a chart through a whole conversion, outputs kept in memory: the
// output grid (geographic, UTM, Mercator or the map tiles'), the memory
// plan, the rows resampled, stamped, clipped and coded as KAP rows, and a
// small pyramid of tiles encoded as PNG.
int fuzz_convert_input(const uint8_t* data, size_t size);
// Bytes as a GeoTIFF chart given by name: its rows, grid and system. The
// bytes after kGeoTiffWorldMarker, when there, are a world file beside it.
int fuzz_geotiff_input(const uint8_t* data, size_t size);
inline constexpr char kGeoTiffWorldMarker[] = "\n--world file--\n";
// Bytes as a PMTiles set read back: header, metadata, every directory and
// tile entry, tiles looked up by place and read.
int fuzz_pmtiles_input(const uint8_t* data, size_t size);
