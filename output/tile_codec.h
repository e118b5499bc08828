// Tile images encoded as PNG (libpng) or WebP (libwebp), and decoded back
// (a tile set made from several charts draws one chart over another's tile).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output/tile_pyramid.h"

enum class TileFormat { png, webp };

// "png" or "webp": the MBTiles metadata value and the option's word.
const char* tile_format_name(TileFormat format);
// false when text names no format of ours.
bool tile_format_from_name(const std::string& text, TileFormat* format);

// A square tile of side `size` (size * size pixels, rows from the top).
// PNG: an 8-bit palette image when the tile has at most 256 distinct colours
// (alpha included), else 8-bit RGBA; compressed at a low zlib level, since
// tiles are many and each is small. WebP: lossless. Empty on failure.
std::vector<uint8_t> encode_tile(const std::vector<Rgba>& pixels, int size, TileFormat format);
// The pixels of an encoded tile of side `size`; false when it is not one.
bool decode_tile(const std::vector<uint8_t>& bytes, int size, std::vector<Rgba>* pixels);
