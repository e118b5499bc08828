// A colour of 8 bits a channel, as RGB rasters and palettes hold it.
#pragma once

#include <cstdint>

struct RgbColour {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const RgbColour&) const = default;
};
