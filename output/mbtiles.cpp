/*
 * Keeps map tiles and metadata in an SQLite database within one long transaction. create() opens
 * the connection, begins the transaction, makes the tables and prepares the two statements that
 * put_tile() and get_tile() use again for each tile. close() commits, while discard(), which the
 * destructor also calls, closes without a commit. Most failures leave SQLite's message in error_.
 */
#include "output/mbtiles.h"

#include <sqlite3.h>

MBTilesFile::~MBTilesFile() { discard(); }

// Statements are finalized first, because sqlite3_close refuses a connection that still has some.
// The pointers are cleared, so the destructor finds nothing left to do after close().
void MBTilesFile::discard() {
    // The open transaction goes with the connection.
    sqlite3_finalize(insert_);
    sqlite3_finalize(select_);
    insert_ = select_ = nullptr;
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
}

// Returns false so that "call || fail()" both records the message and gives the result. The text
// is copied at once, since a later SQLite call may replace it.
bool MBTilesFile::fail() {
    error_ = db_ ? sqlite3_errmsg(db_) : "out of memory";
    return false;
}

bool MBTilesFile::exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK || fail();
}

bool MBTilesFile::create(const std::string& path, std::string* error) {
    // The path is a temporary just made; a link put in its place is not followed.
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    // After the first failure the remaining steps are skipped, so its message is the one reported.
    // NOMUTEX leaves it to the callers not to use the connection from two threads at once.
    bool ok = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) == SQLITE_OK || fail();
    // The file is a temporary until it is complete and renamed: a journal
    // would only slow the writing down.
    ok = ok && exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA page_size=4096;");
    ok = ok && exec(
        "BEGIN;"
        "CREATE TABLE metadata (name TEXT, value TEXT);"
        "CREATE UNIQUE INDEX name ON metadata (name);"
        "CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER,"
        " tile_data BLOB);"
        "CREATE UNIQUE INDEX tile_index ON tiles (zoom_level, tile_column, tile_row);");
    ok = ok && (sqlite3_prepare_v2(db_,
                                   "INSERT OR REPLACE INTO tiles (zoom_level, tile_column, tile_row,"
                                   " tile_data) VALUES (?, ?, ?, ?)",
                                   -1, &insert_, nullptr) == SQLITE_OK ||
                fail());
    ok = ok && (sqlite3_prepare_v2(db_,
                                   "SELECT tile_data FROM tiles WHERE zoom_level = ? AND"
                                   " tile_column = ? AND tile_row = ?",
                                   -1, &select_, nullptr) == SQLITE_OK ||
                fail());
    if (!ok && error) *error = error_;
    return ok;
}

// A tile stored twice keeps the later data. Row 2 from the north at zoom 3 is stored as row 5.
bool MBTilesFile::put_tile(int z, long x, long y, const std::vector<uint8_t>& data) {
    if (!insert_) return false;
    sqlite3_reset(insert_);
    sqlite3_bind_int(insert_, 1, z);
    sqlite3_bind_int64(insert_, 2, x);
    sqlite3_bind_int64(insert_, 3, tms_row(z, y));
    // SQLITE_STATIC makes no copy, so data must last through the step; clearing the bindings
    // afterwards drops the pointer to it.
    sqlite3_bind_blob(insert_, 4, data.data(), static_cast<int>(data.size()), SQLITE_STATIC);
    const bool ok = sqlite3_step(insert_) == SQLITE_DONE || fail();
    sqlite3_clear_bindings(insert_);
    return ok;
}

bool MBTilesFile::get_tile(int z, long x, long y, std::vector<uint8_t>* data) {
    if (!select_) return false;
    sqlite3_reset(select_);
    sqlite3_bind_int(select_, 1, z);
    sqlite3_bind_int64(select_, 2, x);
    sqlite3_bind_int64(select_, 3, tms_row(z, y));
    if (sqlite3_step(select_) != SQLITE_ROW) return false;
    const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(select_, 0));
    const int n = sqlite3_column_bytes(select_, 0);
    // Copied before the reset, which ends the life of the column's memory.
    data->assign(blob, blob + (n > 0 ? n : 0));
    sqlite3_reset(select_);
    return true;
}

bool MBTilesFile::put_metadata(const std::vector<std::pair<std::string, std::string>>& items) {
    if (!db_) return false;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO metadata (name, value) VALUES (?, ?)", -1,
                           &st, nullptr) != SQLITE_OK)
        return fail();
    bool ok = true;
    for (const auto& [name, value] : items) {
        sqlite3_reset(st);
        sqlite3_bind_text(st, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, value.c_str(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(st) != SQLITE_DONE) {
            // The message is fetched before the statement is finalized. Items stored before the
            // failing one stay in the transaction.
            ok = fail();
            break;
        }
    }
    sqlite3_finalize(st);
    return ok;
}

long long MBTilesFile::tile_count() {
    if (!db_) return 0;
    sqlite3_stmt* st = nullptr;
    long long n = 0;
    if (sqlite3_prepare_v2(db_, "SELECT count(*) FROM tiles", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return n;
}

// With no connection open there is nothing to commit and the result is true. The connection is
// closed even if the commit fails, and the commit's message is then kept over one from closing.
bool MBTilesFile::close(std::string* error) {
    if (!db_) return true;
    sqlite3_finalize(insert_);
    sqlite3_finalize(select_);
    insert_ = select_ = nullptr;
    bool ok = exec("COMMIT;");
    if (sqlite3_close(db_) != SQLITE_OK && ok) ok = fail();
    db_ = nullptr;
    if (!ok && error) *error = error_;
    return ok;
}
