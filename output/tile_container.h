// The files map tiles (-m) are written into, one row each: what a tile set's
// name given with -o must end in, and the name one gets without -o (the
// first row's).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct TileContainer {
    const char* extension;  // ".mbtiles"
    const char* kind;       // "MBTiles"
};

inline constexpr TileContainer kTileContainers[] = {
    {".mbtiles", "MBTiles"},
};

// The container a file name ends in (in any case); nullptr for none.
inline const TileContainer* tile_container_of(std::string_view name) {
    for (const TileContainer& c : kTileContainers) {
        const std::string_view ext = c.extension;
        if (name.size() <= ext.size()) continue;
        const std::string_view end = name.substr(name.size() - ext.size());
        bool same = true;
        for (size_t i = 0; i < ext.size() && same; ++i) {
            const char a = end[i] >= 'A' && end[i] <= 'Z' ? static_cast<char>(end[i] - 'A' + 'a') : end[i];
            same = a == ext[i];
        }
        if (same) return &c;
    }
    return nullptr;
}

// "MBTiles (.mbtiles)", the containers one after another.
inline std::string tile_container_list() {
    std::string list;
    for (const TileContainer& c : kTileContainers) {
        if (!list.empty()) list += ", ";
        list += std::string(c.kind) + " (" + c.extension + ")";
    }
    return list;
}
