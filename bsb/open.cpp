// Opening a KAP chart and delivering its raster rows, from the file or from
// the whole raster held in memory.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "bsb/bsb.h"
#include "bsb/kap_header.h"
#include "bsb/reader_internal.h"

namespace {

// Largest raster side accepted; anything wider or taller is a broken header,
// not a chart (real charts stay far below this).
constexpr int kMaxSide = 1 << 17;

// Pixels per byte of coded raster data beyond which RA is taken for a broken
// header. Real charts code a few dozen pixels per byte; even an empty chart
// 20000 pixels wide stays under this.
constexpr long long kMaxPixelsPerByte = 4096;

// A row number takes one byte per 7 bits; more than this many bytes cannot
// belong to any row a raster of int rows has.
constexpr int kMaxRowNumberBytes = 5;

// Bytes read at a time while the row index is checked against the rows.
constexpr size_t kIndexCheckBlock = 1 << 16;

// Byte sources the row decoder reads from: next() is a byte, or -1 at the
// end; offset() where the next byte is; mark() and back() return to a place.
struct FileSource {
    FILE* file;
    int next() {
        int c = getc_unlocked(file);
        return c == EOF ? -1 : c;
    }
    long offset() const { return std::ftell(file); }
    long mark() const { return offset(); }
    void back(long at) { std::fseek(file, at, SEEK_SET); }
};

struct MemorySource {
    const unsigned char* data;
    size_t size;
    size_t pos;
    int next() { return pos < size ? data[pos++] : -1; }
    long offset() const { return static_cast<long>(pos); }
    size_t mark() const { return pos; }
    void back(size_t at) { pos = at; }
};

// Reads a row number (7-bit groups, most significant first); false when the
// data ends first or the number runs longer than any row's.
template <class Source>
bool read_row_number(Source& src, uint64_t* number) {
    uint64_t n = 0;
    for (int bytes = 1; bytes <= kMaxRowNumberBytes; ++bytes) {
        const int b = src.next();
        if (b < 0) return false;
        n = n * 128 + static_cast<unsigned>(b & 0x7F);
        if (!(b & 0x80)) {
            *number = n;
            return true;
        }
    }
    return false;
}

// A row's number names row k (from 0) when it is k + 1, or k: some writers
// count rows from 0.
bool names_row(uint64_t number, long k) {
    return number == static_cast<uint64_t>(k) + 1 || number == static_cast<uint64_t>(k);
}

// What passing over one coded row found.
struct RowFacts {
    bool numbered = false;  // its number was read
    uint64_t number = 0;
    bool whole = false;   // its end byte came before the data ended
    uint64_t pixels = 0;  // the sum of its runs, held at the cap the decoder was given
};

// Whether a 0 byte that came before row `row` was full ends it. Some writers
// leave a stray 0 among a row's runs; GDAL reads on past it, and so do we:
// the row ends only where the next row starts, at `next_start` when that is
// known (-1 when not), else where the bytes after the 0 read as the next
// row's number, or at the end of the data.
template <class Source>
bool zero_ends_row(Source& src, long row, long next_start) {
    if (next_start >= 0) return src.offset() >= next_start;
    const auto at = src.mark();
    uint64_t number = 0;
    const int b = src.next();
    bool ends = b < 0;
    if (!ends) {
        src.back(at);
        ends = read_row_number(src, &number) && names_row(number, row + 1);
    }
    src.back(at);
    return ends;
}

// Decodes one coded row, stored row `row`, (row number, runs, end byte).
// With buf null the row is only passed over. With stop_when_full the
// decoding ends once the row is full, since further runs cannot change it;
// otherwise it goes on to the end byte so that the source stands at the next
// row. next_start is where the next row starts (-1: not known; see
// zero_ends_row). facts, when given, receives what the pass found.
// Returns the number of leading pixels of the row that it has set.
template <class Source>
int decode_row(Source& src, unsigned char* buf, int width, int mode, bool stop_when_full,
               long row, long next_start, RowFacts* facts = nullptr) {
    uint64_t number = 0;
    if (!read_row_number(src, &number)) return 0;
    if (facts) {
        facts->numbered = true;
        facts->number = number;
    }

    const int shift = 7 - mode;
    const unsigned count_mask = (1u << shift) - 1;
    const uint64_t saturate = static_cast<uint64_t>(width) + 1;
    int col = 0;
    for (;;) {
        int b = src.next();
        if (b < 0 || (b == 0 && (col >= width || zero_ends_row(src, row, next_start)))) {
            if (facts) facts->whole = b == 0;
            return col;
        }
        if (b == 0) continue;
        unsigned char colour = static_cast<unsigned char>((b & 0x7F) >> shift);
        uint64_t count = static_cast<unsigned>(b) & count_mask;
        bool more = b & 0x80;
        bool ended = false;
        while (more) {
            b = src.next();
            if (b < 0) {
                ended = true;
                break;
            }
            // Counts beyond the row cannot matter; keep them from overflowing.
            count = std::min<uint64_t>(count * 128 + (b & 0x7F), saturate);
            more = b & 0x80;
        }
        if (ended) return col;
        if (facts) facts->pixels = std::min(facts->pixels + count + 1, saturate);
        if (col < width) {
            uint64_t n = std::min<uint64_t>(count + 1, static_cast<uint64_t>(width - col));
            if (buf) std::memset(buf + col, colour, static_cast<size_t>(n));
            col += static_cast<int>(n);
        }
        if (stop_when_full && col >= width) return col;
    }
}

int stored_width(const BSBimage* image) {
    return image->grid.skewed ? image->grid.raw_width : image->width;
}
int stored_height(const BSBimage* image) {
    return image->grid.skewed ? image->grid.raw_height : image->height;
}

uint32_t be32(const unsigned char* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

bool read_be32_at(FILE* file, long offset, uint32_t* value) {
    unsigned char b[4];
    if (std::fseek(file, offset, SEEK_SET) != 0 || std::fread(b, 1, 4, file) != 4) return false;
    *value = be32(b);
    return true;
}

long file_length(FILE* file) {
    long here = std::ftell(file);
    if (std::fseek(file, 0, SEEK_END) != 0) return -1;
    long len = std::ftell(file);
    if (here >= 0) std::fseek(file, here, SEEK_SET);
    return len;
}

// Where the stored row after `row` starts, as far as the decoder needs it
// (zero_ends_row): the next index group's start after the last row of a
// group, the end of the rows after the last row; -1 inside a group.
long next_row_start(const KapHeader* h, long row) {
    if (row + 1 >= h->rows_whole) return h->rows_end;
    if ((row + 1) % h->ost != 0) return -1;
    const size_t group = static_cast<size_t>((row + 1) / h->ost);
    return group < h->row_starts.size() ? h->row_starts[group] : h->rows_end;
}

// Rows of an index group before `row` are decoded and passed over so that the
// source stands at `row`.
template <class Source>
void skip_group_rows(Source& src, int row, int ost, int width, int mode) {
    for (int r = row - row % ost; r < row; ++r) decode_row(src, nullptr, width, mode, false, r, -1);
}

void fail_open(BSBimage* image) {
    KapHeader* h = image->hdr;
    if (h && h->file) std::fclose(h->file);
    if (h) h->file = nullptr;
    BSBhdr_free(h);
    image->hdr = nullptr;
    image->red.clear();
    image->green.clear();
    image->blue.clear();
}

// A file source that stops at a given offset: the scan below never reads
// past the end of the file, whatever the rows say.
struct BoundedFileSource {
    FILE* file;
    long pos, end;
    int next() {
        if (pos >= end) return -1;
        int c = getc_unlocked(file);
        if (c == EOF) return -1;
        ++pos;
        return c;
    }
    long offset() const { return pos; }
    long mark() const { return pos; }
    void back(long at) { seek(at); }
    bool seek(long at) {
        if (std::fseek(file, at, SEEK_SET) != 0) return false;
        pos = at;
        return true;
    }
};

// The rows found by passing over them from the first, as a chart without a
// usable row index is read.
struct RowScan {
    std::vector<long> starts;  // rows found whole, in order
    long end = 0;              // the offset after the last of them
    uint64_t widest = 0;       // pixels of the widest of them
    bool partial = false;      // the file ends inside the row after them
    bool misnumbered = false;  // the bytes after them are not the next row
};

// Whether a row k starts at `at`: the row before ends there (with its 0, or
// the data starts there) and the bytes read as row k's number. The source is
// left where it was.
bool row_starts_at(BoundedFileSource& src, long data_start, long at, long k) {
    const long here = src.pos;
    uint64_t number = 0;
    const bool after_end = at == data_start || (src.seek(at - 1) && src.next() == 0);
    const bool named = after_end && src.seek(at) && read_row_number(src, &number) && names_row(number, k);
    src.seek(here);
    return named;
}

// Passes over at most max_rows rows from data_start to the end of the file.
// Runs are counted up to cap pixels. entries, when given, are the chart's
// own row index (one per row, and then the index's offset; -1 for an entry
// outside the raster data): a row starts at its entry where that points at
// the row's start, else where the row before it ended; and an entry tells
// where the row before it ends (zero_ends_row), even when it is off.
RowScan scan_rows(FILE* file, long data_start, long length, int mode, long max_rows, int cap,
                  const std::vector<long>& entries = {}) {
    RowScan scan;
    scan.end = data_start;
    BoundedFileSource src{file, data_start, length};
    if (!src.seek(data_start)) return scan;
    const auto entry = [&entries](long k) {
        return k < static_cast<long>(entries.size()) ? entries[static_cast<size_t>(k)] : -1;
    };
    while (static_cast<long>(scan.starts.size()) < max_rows) {
        const long k = static_cast<long>(scan.starts.size());
        const long listed = entry(k);
        if (listed >= 0 && listed != src.pos && (k == 0 || listed > scan.starts.back()) &&
            row_starts_at(src, data_start, listed, k))
            src.seek(listed);
        if (src.pos >= length) break;
        const long start = src.pos;
        const long next = entry(k + 1) > start ? entry(k + 1) : -1;
        RowFacts facts;
        decode_row(src, nullptr, cap, mode, false, k, next, &facts);
        if (facts.numbered ? !names_row(facts.number, k) : src.pos < length) {
            scan.misnumbered = true;
            break;
        }
        if (!facts.whole) {
            scan.partial = true;
            break;
        }
        scan.starts.push_back(start);
        scan.end = src.pos;
        scan.widest = std::max(scan.widest, facts.pixels);
    }
    return scan;
}

// The row index's entries for `rows` rows as the file has them, then the
// index's own offset; an entry outside the raster data is -1. Empty when the
// file has no index that could serve.
std::vector<long> listed_row_starts(FILE* file, long data_start, long length, long index_at,
                                    int rows) {
    if (index_at < data_start || index_at > length - 4) return {};
    const long entries = std::min<long>(rows, (length - 4 - index_at) / 4);
    std::vector<unsigned char> table(static_cast<size_t>(entries) * 4);
    if (std::fseek(file, index_at, SEEK_SET) != 0 ||
        std::fread(table.data(), 1, table.size(), file) != table.size())
        return {};
    std::vector<long> starts(static_cast<size_t>(rows) + 1, -1);
    for (long k = 0; k < entries; ++k) {
        const long off = be32(&table[static_cast<size_t>(k) * 4]);
        if (off >= data_start && off < index_at) starts[static_cast<size_t>(k)] = off;
    }
    starts[static_cast<size_t>(rows)] = index_at;
    return starts;
}

// Why the chart's own row index cannot be used for `rows` rows; empty when it
// can: enough entries, in order, inside the raster data, each at the start
// of the row it names.
std::string row_index_fault(KapHeader* h, long data_start, long length, long index_at, int rows,
                            std::vector<long>* starts) {
    char text[160];
    if (index_at < data_start || index_at > length - 4) return "the file has no row index";
    const long groups = (static_cast<long>(rows) + h->ost - 1) / h->ost;
    const long entries = (length - 4 - index_at) / 4;
    if (entries < groups) {
        std::snprintf(text, sizeof text, "the row index has %ld entries, %ld needed", entries, groups);
        return text;
    }
    std::vector<unsigned char> table(static_cast<size_t>(groups) * 4);
    if (std::fseek(h->file, index_at, SEEK_SET) != 0 ||
        std::fread(table.data(), 1, table.size(), h->file) != table.size())
        return "the row index cannot be read";
    starts->resize(static_cast<size_t>(groups));
    for (long k = 0; k < groups; ++k) {
        const long off = be32(&table[static_cast<size_t>(k) * 4]);
        if (off < data_start || off >= index_at) {
            std::snprintf(text, sizeof text, "row index entry %ld points outside the raster data", k);
            return text;
        }
        if (k > 0 && off <= (*starts)[static_cast<size_t>(k - 1)]) {
            std::snprintf(text, sizeof text, "row index entry %ld is out of order", k);
            return text;
        }
        (*starts)[static_cast<size_t>(k)] = off;
    }
    // The entries are in order: the file is read forward once, a block at a
    // time, and each row's number looked up in its block.
    std::vector<unsigned char> block(kIndexCheckBlock);
    long block_at = 0;
    size_t block_len = 0;
    for (long k = 0; k < groups; ++k) {
        const long off = (*starts)[static_cast<size_t>(k)];
        if (off + kMaxRowNumberBytes > block_at + static_cast<long>(block_len)) {
            block_at = off;
            block_len = std::fseek(h->file, off, SEEK_SET) == 0
                            ? std::fread(block.data(), 1, block.size(), h->file)
                            : 0;
        }
        MemorySource src{block.data(), block_len, static_cast<size_t>(off - block_at)};
        uint64_t number = 0;
        if (!read_row_number(src, &number) || !names_row(number, k * h->ost)) {
            std::snprintf(text, sizeof text,
                          "row index entry %ld does not point at the start of row %ld", k,
                          k * h->ost + 1);
            return text;
        }
    }
    return "";
}

// The raster size from the BSB record's RA field: 1 found, 0 no RA field (or
// no BSB record), -1 an RA value that gives no size (said).
int read_size(BSBimage* image) {
    KapHeader* h = image->hdr;
    const std::string* bsb = get_key_record(h->lines, "BSB");
    std::string ra;
    if (!bsb || !get_key_value(*bsb, "RA", 2, &ra)) return 0;
    image->width = bsb_read_int(ra.c_str());
    size_t comma = ra.find(',');
    image->height = comma == std::string::npos ? 0 : bsb_read_int(ra.c_str() + comma + 1);
    if (image->width > 0 && image->height > 0) return 1;
    while (!ra.empty() && (ra.back() == '\n' || ra.back() == '\r')) ra.pop_back();
    image->context.error("Error: (BSB_open) the RA field of the BSB record (%s) gives no raster size",
                         ra.c_str());
    return -1;
}

// The records say the size taken from the rows, as a chart written from
// them must: RA joins the BSB record, or a BSB record of its own.
void add_size_field(KapHeader* h, int width, int height) {
    const std::string ra = "RA=" + std::to_string(width) + "," + std::to_string(height);
    int index = -1;
    if (!get_key_recordi(h->lines, "BSB", &index)) {
        add_header_line(h, "BSB/" + ra + "\r\n");
        return;
    }
    std::string& record = h->lines[static_cast<size_t>(index)];
    while (!record.empty() && (record.back() == '\n' || record.back() == '\r')) record.pop_back();
    if (record.back() != '/' && record.back() != ',') record.push_back(',');
    record += ra + "\r\n";
}

// Finds where the stored rows start: from the chart's row index when it can
// be used, else by passing over the rows. Without RA the rows give the size.
// false, with the reason said, for a chart whose rows cannot be had.
bool locate_rows(BSBimage* image, long data_start, long length, bool have_size) {
    KapHeader* h = image->hdr;
    uint32_t pointer = 0;
    long index_at = -1;
    if (length >= data_start + 4 && read_be32_at(h->file, length - 4, &pointer))
        index_at = static_cast<long>(pointer);
    if (!have_size) {
        const RowScan found = scan_rows(h->file, data_start, length, h->mode, kMaxSide + 1L, kMaxSide + 1);
        const long rows = static_cast<long>(found.starts.size()) + (found.partial ? 1 : 0);
        if (rows == 0 || found.widest == 0) {
            image->context.error("Error: (BSB_open) the BSB record gives no size (RA) and the file holds no rows to take it from");
            return false;
        }
        image->width = static_cast<int>(std::min<uint64_t>(found.widest, kMaxSide + 1));
        image->height = static_cast<int>(std::min<long>(rows, kMaxSide + 1));
        add_size_field(h, image->width, image->height);
    }
    if (image->width > kMaxSide || image->height > kMaxSide) {
        image->context.error("Error: (BSB_open) raster size %dx%d is more than the file can hold",
                             image->width, image->height);
        return false;
    }
    h->row_starts.clear();
    h->index_note = row_index_fault(h, data_start, length, index_at, image->height, &h->row_starts);
    long bytes = index_at - data_start;
    long rows_found = image->height;
    if (h->index_note.empty()) {
        h->index_offset = index_at;
        h->rows_whole = image->height;
        h->rows_end = index_at;
    } else {
        // Entries that still point at their rows are used where one row per
        // entry lets them stand for the rows.
        const std::vector<long> listed =
            h->ost == 1 ? listed_row_starts(h->file, data_start, length, index_at, image->height)
                        : std::vector<long>{};
        const RowScan scan =
            scan_rows(h->file, data_start, length, h->mode, image->height, image->width, listed);
        h->index_offset = 0;
        h->row_starts = scan.starts;
        h->ost = 1;
        h->rows_whole = static_cast<int>(scan.starts.size());
        h->rows_end = scan.end;
        bytes = scan.end - data_start;
        rows_found = h->rows_whole;
        char text[160];
        if (scan.misnumbered) {
            std::snprintf(text, sizeof text, "row %d of %d is missing or damaged",
                          h->rows_whole + 1, image->height);
            h->cut_note = text;
        } else if (h->rows_whole < image->height) {
            std::snprintf(text, sizeof text, "the file ends before row %d of %d is whole",
                          h->rows_whole + 1, image->height);
            h->cut_note = text;
        }
    }
    // Every row takes at least two bytes (its number and its end byte), and
    // a byte codes at most so many pixels: a size the rows found cannot hold
    // is a broken header. Refusing it here keeps a bad RA from asking for
    // gigabytes later. Rows past the end of a cut-short file tell nothing.
    const bool whole = h->cut_note.empty();
    if ((whole && image->height > bytes / 2) ||
        static_cast<long long>(image->width) * rows_found > kMaxPixelsPerByte * bytes) {
        image->context.error("Error: (BSB_open) raster size %dx%d is more than the file can hold",
                             image->width, image->height);
        return false;
    }
    return true;
}

void build_palette(BSBimage* image) {
    KapHeader* h = image->hdr;
    const int entries = (1 << h->mode) + 1;
    image->red.assign(entries, 0);
    image->green.assign(entries, 0);
    image->blue.assign(entries, 0);
    image->given.assign(static_cast<size_t>(entries), false);
    image->red[0] = image->green[0] = image->blue[0] = 255;

    int lowest = 200, highest = 0, count = 0;
    for (const std::string& line : h->lines) {
        std::string copy = line.substr(0, 399);
        size_t slash = copy.find('/');
        if (slash == std::string::npos || copy.compare(0, 3, "RGB") != 0 || slash < 3) continue;
        int v[4];
        const char* p = copy.c_str() + slash + 1;
        int got = 0;
        for (; got < 4 && p; ++got) {
            v[got] = bsb_read_int(p);
            const char* comma = std::strchr(p, ',');
            p = comma ? comma + 1 : nullptr;
        }
        // Entries the table has no room for are left out.
        if (got < 4 || v[0] < 0 || v[0] >= entries) continue;
        auto clamp = [](int c) { return static_cast<unsigned char>(std::clamp(c, 0, 255)); };
        image->red[v[0]] = clamp(v[1]);
        image->green[v[0]] = clamp(v[2]);
        image->blue[v[0]] = clamp(v[3]);
        image->given[static_cast<size_t>(v[0])] = true;
        lowest = std::min(lowest, v[0]);
        highest = std::max(highest, v[0]);
        ++count;
    }
    int last = highest;
    for (int i = highest + 1; i <= entries - 2; ++i) {
        image->red[i] = 255;
        image->green[i] = 0;
        image->blue[i] = 0;
        image->given[static_cast<size_t>(i)] = true;
        char text[40];
        std::snprintf(text, sizeof text, "RGB/%d,255,0,0\r\n", i);
        add_header_line(h, text);
        ++count;
        last = i;
    }
    image->ncolors = count + 1;
    image->color_min = lowest;
    image->color_max = last;
}

// The whole stored raster as rows of one block: (rows + 1) x (cols + 1) bytes,
// like the reader has always allocated it. The rows a cut-short file lacks
// take no room: they all share the spare row, which stays 0. false when
// memory is short.
bool alloc_image_rows(BSBimage* image, int rows, int cols) {
    KapHeader* h = image->hdr;
    const size_t present = static_cast<size_t>(std::min(h->rows_whole, rows));
    const size_t nr = static_cast<size_t>(rows) + 1, nc = static_cast<size_t>(cols) + 1;
    const size_t blocks = present + 1;
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page > 0 &&
        blocks * nc > static_cast<size_t>(pages) * static_cast<size_t>(page)) {
        image->context.note("allocation failure 2 in cmatrix()");
        return false;
    }
    try {
        h->image_rows.resize(nr);
    } catch (const std::bad_alloc&) {
        image->context.note("allocation failure 1 in cmatrix()");
        return false;
    }
    try {
        h->image_block.resize(blocks * nc);
    } catch (const std::bad_alloc&) {
        h->image_rows.clear();
        image->context.note("allocation failure 2 in cmatrix()");
        return false;
    }
    for (size_t r = 0; r < nr; ++r) h->image_rows[r] = h->image_block.data() + std::min(r, present) * nc;
    return true;
}

// Decodes every stored row into image_rows, one index group at a time, so
// that charts with several rows per index entry are read in a single pass.
// The block comes uninitialised: whatever a row's runs leave unset (a short
// or unreadable row, the spare column and the spare row) is set to 0 here.
void decode_all_rows(BSBimage* image) {
    KapHeader* h = image->hdr;
    const int rows = stored_height(image), width = stored_width(image);
    const size_t stride = static_cast<size_t>(width) + 1;
    std::memset(h->image_rows[static_cast<size_t>(rows)], 0, stride);
    FileSource src{h->file};
    for (size_t k = 0; k < h->row_starts.size(); ++k) {
        const long first = static_cast<long>(k) * h->ost;
        const long last = std::min<long>(first + h->ost, std::min(rows, h->rows_whole));
        const bool placed = std::fseek(h->file, h->row_starts[k], SEEK_SET) == 0;
        for (long r = first; r < last; ++r) {
            unsigned char* row = h->image_rows[static_cast<size_t>(r)];
            const int set = placed ? decode_row(src, row, width, h->mode, r + 1 == last, r,
                                                next_row_start(h, r))
                                   : 0;
            std::memset(row + set, 0, stride - static_cast<size_t>(set));
        }
    }
}

// The stored rows of a chart whose file is open, its header records read.
// With need_grid a chart that cannot be geo-referenced is refused;
// otherwise it stays open without a grid.
int open_chart(BSBimage* image, bool need_grid) {
    KapHeader* h = image->hdr;
    const Context& ctx = image->context;
    if (!h || !h->file) return -1;
    FILE* file = h->file;

    if (read_header_lines(h, 1000) <= 0) {
        ctx.error("Error: (BSB_open) no header records");
        fail_open(image);
        return -1;
    }

    const long header_end = bsb_detail::find_header_end(file);
    const long length = file_length(file);
    if (header_end < 0) {
        ctx.error("Error: (BSB_open) header end marker (0x1A) not found");
        fail_open(image);
        return -1;
    }
    // 0x1A 0x00, the depth byte, then the rows.
    const long data_start = header_end + 3;
    if (length < data_start) {
        ctx.error("Error: (BSB_open) file ends before its raster data");
        fail_open(image);
        return -1;
    }

    const std::string* ifm = get_key_record(h->lines, "IFM");
    if (ifm) {
        h->mode = bsb_read_int(ifm->c_str() + std::min<size_t>(4, ifm->size()));
    } else {
        std::fseek(file, header_end + 2, SEEK_SET);
        int c = std::fgetc(file);
        h->mode = c == EOF ? 0 : c;
    }
    if (h->mode < 1 || h->mode > 7) {
        if (ifm)
            ctx.error("Can't get color mode for BSB file: the IFM record gives %d, not 1 to 7",
                      h->mode);
        else
            ctx.error("Can't get color mode for BSB file: its depth byte is %d, not 1 to 7",
                      h->mode);
        fail_open(image);
        return -1;
    }
    h->color_mask = static_cast<unsigned char>(((1u << h->mode) - 1) << (7 - h->mode));

    // A chart without OST has one index entry per row.
    const std::string* ost = get_key_record(h->lines, "OST");
    h->ost = ost ? bsb_read_int(ost->c_str() + std::min<size_t>(4, ost->size())) : 1;
    if (h->ost < 1) {
        ctx.error("Error: (BSB_open) bad OST value %d", h->ost);
        fail_open(image);
        return -1;
    }
    const std::string* ver = get_key_record(h->lines, "VER");
    if (!ver) {
        ctx.error("Error: (BSB_open) no VER record");
        fail_open(image);
        return -1;
    }
    h->version = static_cast<float>(bsb_read_double(ver->c_str() + std::min<size_t>(4, ver->size())));

    const int size = read_size(image);
    if (size < 0 || !locate_rows(image, data_start, length, size > 0)) {
        fail_open(image);
        return -1;
    }

    build_palette(image);

    h->preread_failed = 0;
    h->compressed = 0;
    const std::string* knp = get_key_record(h->lines, "KNP");
    if (!knp) {
        ctx.error("Error: (BSB_open) no KNP record");
        fail_open(image);
        return -1;
    }

    Grid& g = image->grid;
    g.raw_width = image->width;
    g.raw_height = image->height;
    std::string sk;
    double angle = 0.0;
    if (get_key_value(*knp, "SK", 1, &sk)) angle = bsb_read_double(sk.c_str());
    if (angle != 0.0 && std::isfinite(angle) && ctx.options.read_skewed) {
        init_skew(image, angle);
    } else {
        g.skewed = 0;
    }
    g.ncols = image->width;
    g.nrows = image->height;

    h->image_loaded = 0;
    image->georeferenced = georef_from_header(image, ctx.options) == 0;
    if (!image->georeferenced && need_grid) {
        if (!image->georef_error.empty()) ctx.error("%s", image->georef_error.c_str());
        fail_open(image);
        return -1;
    }
    return 0;
}

int open_file(const std::string& path, BSBimage* image, bool need_grid, const Context& context) {
    if (!image) return -1;
    BSB_close(image);  // a handle still holding a chart
    // Whatever an earlier chart left in the handle goes.
    *image = BSBimage{};
    image->context = context;
    KapHeader* h = bsb_header_new();
    if (!h) {
        context.error("failed to get space for header in BSB_open");
        return -1;
    }
    std::string why;
    h->file = BSB_open_chart_file(path, &why);
    if (!h->file) {
        context.error("Error: (BSB_open) fopen failed: %s: %s", path.c_str(), why.c_str());
        BSBhdr_free(h);
        return -1;
    }
    image->hdr = h;
    return open_chart(image, need_grid);
}

}  // namespace

int BSB_open(const std::string& path, BSBimage* image, const Context& context) {
    return open_file(path, image, true, context);
}

int BSB_open_raster(const std::string& path, BSBimage* image, const Context& context) {
    return open_file(path, image, false, context);
}

int UDFinit(BSBimage* image, const Context& context, bool need_grid) {
    if (!image) return -1;
    image->context = context;
    return open_chart(image, need_grid);
}

int BSB_close(BSBimage* image) {
    if (!image || !image->hdr) return 0;
    if (image->hdr->file) std::fclose(image->hdr->file);
    image->hdr->file = nullptr;
    BSB_free_image(image);
    BSBhdr_free(image->hdr);
    image->hdr = nullptr;
    std::vector<unsigned char>().swap(image->red);
    std::vector<unsigned char>().swap(image->green);
    std::vector<unsigned char>().swap(image->blue);
    return 0;
}

unsigned char* BSB_getnormalrow(int row, unsigned char* buf, BSBimage* image) {
    if (!image || !image->hdr || !image->hdr->file || !buf) return nullptr;
    KapHeader* h = image->hdr;
    if (row < 0 || row >= stored_height(image)) return nullptr;
    // A row the file lacks (cut short) leaves buf as it was.
    const size_t group = static_cast<size_t>(row / h->ost);
    if (group >= h->row_starts.size() || std::fseek(h->file, h->row_starts[group], SEEK_SET) != 0)
        return buf;
    FileSource src{h->file};
    const int width = stored_width(image);
    skip_group_rows(src, row, h->ost, width, h->mode);
    decode_row(src, buf, width, h->mode, true, row, next_row_start(h, row));
    return buf;
}

unsigned char* get_compressed_row(int row, unsigned char* buf, BSBimage* image) {
    if (!image || !image->hdr || !buf) return nullptr;
    KapHeader* h = image->hdr;
    if (row < 0 || row >= stored_height(image)) return nullptr;
    const std::vector<unsigned char>& bytes = h->image_bytes;
    const size_t group = static_cast<size_t>(row / h->ost);
    if (group >= h->row_starts.size()) return buf;
    MemorySource src{bytes.data(), bytes.size(), static_cast<size_t>(h->row_starts[group])};
    const int width = stored_width(image);
    skip_group_rows(src, row, h->ost, width, h->mode);
    decode_row(src, buf, width, h->mode, true, row, next_row_start(h, row));
    h->image_pos = static_cast<long>(src.pos);
    return buf;
}

int BSB_read_whole_file(BSBimage* image) {
    if (!image || !image->hdr || !image->hdr->file) return 1;
    KapHeader* h = image->hdr;
    if (h->compressed) {
        image->context.note("\nreading compressed image");
        long length = file_length(h->file);
        if (length < 0) return 1;
        image->context.note("allocating %ld bytes for whole image", length);
        try {
            h->image_bytes.resize(static_cast<size_t>(length));
        } catch (const std::bad_alloc&) {
            return 1;
        }
        h->image_loaded = 1;
        image->context.note("Space for whole image allocated, starting read.");
        if (std::fseek(h->file, 0, SEEK_SET) != 0 ||
            std::fread(h->image_bytes.data(), 1, h->image_bytes.size(), h->file) !=
                h->image_bytes.size()) {
            // A file that shrank since the opening: keep what arrived; rows
            // past it read as far as the bytes go.
            h->image_bytes.resize(static_cast<size_t>(std::max(0L, std::ftell(h->file))));
        }
    } else {
        image->context.note("allocating space for whole image");
        if (!alloc_image_rows(image, stored_height(image), stored_width(image))) return 1;
        h->image_loaded = 1;
        image->context.note("Space for whole image allocated, starting read.");
        decode_all_rows(image);
    }
    image->context.note("Image read.");
    return 0;
}

unsigned char* BSB_get_preread_row(int row, unsigned char* buf, BSBimage* image) {
    if (!image || !image->hdr) return nullptr;
    KapHeader* h = image->hdr;
    if (!h->preread_failed) {
        // Held in the form asked for now: decoded rows, or the coded file.
        const bool held = h->image_loaded &&
                          (h->compressed ? !h->image_bytes.empty() : !h->image_rows.empty());
        if (held || BSB_read_whole_file(image) == 0) {
            if (row < 0 || row >= stored_height(image)) return nullptr;
            if (h->compressed) return get_compressed_row(row, buf, image);
            return h->image_rows[row];
        }
        h->preread_failed = 1;
    }
    return BSB_getnormalrow(row, buf, image);
}

void BSB_free_image(BSBimage* image) {
    if (!image || !image->hdr) return;
    KapHeader* h = image->hdr;
    decltype(h->image_block)().swap(h->image_block);
    std::vector<unsigned char*>().swap(h->image_rows);
    std::vector<unsigned char>().swap(h->image_bytes);
    h->image_loaded = 0;
}

int BSB_getrow(int row, unsigned char* buf, BSBimage* image) {
    if (!image || !image->hdr || !buf || row < 0 || row >= image->height) return -1;
    if (image->grid.skewed) return fill_skew_row(buf, row, image, BSB_get_preread_row);
    return BSB_getnormalrow(row, buf, image) ? 0 : -1;
}

bool BSB_decode_row(BSBimage* image, int row, unsigned char* dst) {
    if (!image || !image->hdr || !dst) return false;
    KapHeader* h = image->hdr;
    const int rows = stored_height(image), width = stored_width(image);
    if (row < 0 || row >= rows) return false;
    const size_t stride = static_cast<size_t>(width) + 1;
    const size_t group = static_cast<size_t>(row / h->ost);
    int set = 0;
    if (h->compressed && h->image_bytes.empty() && !h->preread_failed &&
        BSB_read_whole_file(image) != 0)
        h->preread_failed = 1;
    if (group < h->row_starts.size()) {
        if (h->compressed && !h->image_bytes.empty()) {
            const std::vector<unsigned char>& bytes = h->image_bytes;
            MemorySource src{bytes.data(), bytes.size(), static_cast<size_t>(h->row_starts[group])};
            skip_group_rows(src, row, h->ost, width, h->mode);
            set = decode_row(src, dst, width, h->mode, true, row, next_row_start(h, row));
        } else if (h->file && std::fseek(h->file, h->row_starts[group], SEEK_SET) == 0) {
            FileSource src{h->file};
            skip_group_rows(src, row, h->ost, width, h->mode);
            set = decode_row(src, dst, width, h->mode, true, row, next_row_start(h, row));
        }
    }
    std::memset(dst + set, 0, stride - static_cast<size_t>(set));
    return true;
}

int chkavailmem(double bytes) {
    const long page = sysconf(_SC_PAGESIZE);
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    if (page <= 0 || pages <= 0) return 0;
    return static_cast<double>(page) * static_cast<double>(pages) > bytes ? 1 : 0;
}

int BSB_report_index(const BSBimage& image, const Context& context) {
    const KapHeader* hdr = image.hdr;
    if (!hdr || hdr->index_note.empty() || !hdr->cut_note.empty()) return 0;
    context.note("Warning: the row index was rebuilt by reading the rows (%s)",
                 hdr->index_note.c_str());
    return 1;
}

namespace {
const std::string kNone;
const std::vector<std::string> kNoRecords;
}  // namespace

const std::vector<std::string>& BSB_records(const BSBimage& image) {
    return image.hdr ? image.hdr->lines : kNoRecords;
}
int BSB_depth(const BSBimage& image) { return image.hdr ? image.hdr->mode : 0; }
float BSB_version(const BSBimage& image) { return image.hdr ? image.hdr->version : 0.0f; }
int BSB_ost(const BSBimage& image) { return image.hdr ? image.hdr->ost : 0; }
long BSB_index_offset(const BSBimage& image) { return image.hdr ? image.hdr->index_offset : 0; }
int BSB_rows_whole(const BSBimage& image) { return image.hdr ? image.hdr->rows_whole : 0; }
const std::string& BSB_cut_note(const BSBimage& image) {
    return image.hdr ? image.hdr->cut_note : kNone;
}
