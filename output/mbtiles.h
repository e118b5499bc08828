// An MBTiles 1.3 file through SQLite: the `tiles` table with its unique index
// on zoom, column and row (rows in TMS order, counted from the south), and
// the `metadata` table of names and values.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

class MBTilesFile {
public:
    MBTilesFile() = default;
    ~MBTilesFile();
    MBTilesFile(const MBTilesFile&) = delete;
    MBTilesFile& operator=(const MBTilesFile&) = delete;

    // Creates the tables in a new, empty file; false with *error on failure.
    // Everything is written in one transaction that close() commits.
    bool create(const std::string& path, std::string* error);
    // Tile row y counts from the north, as the tile grid of web maps does.
    bool put_tile(int z, long x, long y, const std::vector<uint8_t>& data);
    // false when the tile is not stored (or on failure).
    bool get_tile(int z, long x, long y, std::vector<uint8_t>* data);
    bool put_metadata(const std::vector<std::pair<std::string, std::string>>& items);
    long long tile_count();
    // Commits and closes; false with *error when that failed.
    bool close(std::string* error);
    // Closes without committing: nothing written reaches the file.
    void discard();

    const std::string& last_error() const { return error_; }

private:
    bool exec(const char* sql);
    bool fail();

    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* select_ = nullptr;
    std::string error_;
};

// TMS row of tile row y (from the north) at zoom z.
inline long tms_row(int z, long y) { return (1L << z) - 1 - y; }
