// The PMTiles reference reader, the npm package pmtiles run by node, on one
// file: what the tests check our files with. tools/scripts/install-deps
// installs it (pinned in tests/support/pmtiles-reference); without it a test
// fails and says so, it never passes unread.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace vt {

using TilePlace = std::tuple<int, long, long>;  // z, x, y from the north

struct ReferenceRead {
    std::string failure;  // why the reader did not read the file; empty when it did
    std::map<std::string, std::string> header;  // by the package's names of the fields
    std::vector<std::pair<std::string, std::string>> metadata;
    std::map<TilePlace, std::vector<uint8_t>> tiles;
    std::set<TilePlace> absent;
    std::map<TilePlace, uint64_t> ids;  // the package's tile id of each place asked for
};

inline std::string reference_reader_dir() { return source_dir() + "/tests/support/pmtiles-reference"; }

inline std::string node_program() {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path && *path ? path : "/usr/local/bin:/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        if (dir.empty()) continue;
        const std::string candidate = dir + "/node";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

inline std::string from_hex(const std::string& hex) {
    std::string out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The header, the metadata, and the tile (or its absence) at each place.
inline ReferenceRead read_with_reference(const std::string& file, const std::vector<TilePlace>& places) {
    ReferenceRead r;
    const std::string node = node_program();
    if (node.empty()) {
        r.failure = "node (Node.js) is not on the PATH: tools/scripts/install-deps installs it";
        return r;
    }
    if (!file_exists(reference_reader_dir() + "/node_modules/pmtiles/package.json")) {
        r.failure = "the npm package pmtiles is not installed in tests/support/pmtiles-reference: "
                    "tools/scripts/install-deps installs it";
        return r;
    }
    std::string input;
    for (const auto& [z, x, y] : places)
        input += std::to_string(z) + " " + std::to_string(x) + " " + std::to_string(y) + "\n";
    const RunResult run = run_program({node, reference_reader_dir() + "/read.mjs", file}, input);
    if (run.status != 0) {
        r.failure = "the reference reader failed (status " + std::to_string(run.status) + "): " + run.err;
        return r;
    }
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "header") {
            std::string name, value;
            words >> name >> value;
            r.header[name] = value;
        } else if (kind == "metadata") {
            std::string key, value;
            words >> key >> value;
            r.metadata.emplace_back(from_hex(key), from_hex(value));
        } else if (kind == "tile" || kind == "absent") {
            int z = 0;
            long x = 0, y = 0;
            uint64_t id = 0;
            std::string hex;
            words >> z >> x >> y >> id >> hex;
            const TilePlace place{z, x, y};
            r.ids[place] = id;
            if (kind == "absent") {
                r.absent.insert(place);
            } else {
                const std::string bytes = from_hex(hex);
                r.tiles[place] = std::vector<uint8_t>(bytes.begin(), bytes.end());
            }
        } else {
            r.failure = "the reference reader printed an unknown line: " + line;
        }
    }
    return r;
}

}  // namespace vt
