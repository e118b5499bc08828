// KAP writer: header text with folded lines, run-length coded rows, the row
// index and its pointer.
#include "output/kap.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "output/kap_output.h"
#include "output/naming.h"
#include "output/sinks.h"
#include "reproject/context.h"
#include "reproject/palette.h"

namespace {

const char CRLF[] = "\r\n";

// Returns the bytes of the line with its line end; the header's length, and from it the row index,
// is summed from these values.
long write_text(const char* text, size_t len, FILE* file) {
    if (len) std::fwrite(text, 1, len, file);
    std::fwrite(CRLF, 1, 2, file);
    return static_cast<long>(len) + 2;
}

// Folds a record so that lines stay within 80 bytes with their line end: up to 78 characters on
// the first line, then four spaces and up to 74 on those that follow. A final CR LF is taken off
// first, since write_text adds its own.
long write_record(const std::string& rec, FILE* file, const Context* context) {
    size_t len = rec.size();
    if (len >= 2 && rec[len - 2] == '\r' && rec[len - 1] == '\n') len -= 2;
    const std::string record(rec, 0, len);
    const char* r = record.c_str();
    const long L = static_cast<long>(len);
    if (L <= 78) return write_text(r, len, file);

    long p;
    // Looks as far as 81 because the break goes three characters before the equals sign: with '='
    // at 80 the comma before the field name is at 77, and the first line gets 77 characters.
    // Without a match e is -1 and the test below fails.
    int e = istrrchrn(r, '=', 81);
    // The separator before the two-letter field name; the slash after the
    // record key must stay, or the record could not be read back.
    if (e - 3 > 0 && r[e - 3] != '/') {
        p = e - 3;
    } else {
        p = istrrchrn(r, ',', 78);
        if (p <= 0) {
            if (context) {
                context->warning("trouble with header line:");
                context->warning("%s", record.c_str());
            }
            p = istrrchrn(r, ' ', 78);
            if (p <= 0) p = 78;
        }
    }
    long written = write_text(r, static_cast<size_t>(p), file);
    for (long s = p + 1; s <= L;) {
        const char* rest = r + s;
        long n = L - s;
        long q;
        if (n <= 74) {
            // The rest fits on one line; s then becomes L + 1, which ends the loop.
            q = n;
        } else {
            q = istrrchrn(rest, ',', 74);
            if (q <= 0) q = istrrchrn(rest, ' ', 74);
            if (q <= 0) q = 74;
        }
        long take = q < n ? q : n;
        std::fwrite("    ", 1, 4, file);
        written += 4 + write_text(rest, static_cast<size_t>(take), file);
        s += q + 1;
    }
    return written;
}

// Number of bits up to the highest one set: 0 for 0, 3 for 5.
int bit_length(uint32_t v) {
    int b = 0;
    while (v) {
        ++b;
        v >>= 1;
    }
    return b;
}

}  // namespace

// Searches backwards from index n, or from the end of a shorter text, and returns the index found
// or -1. Index 0 is not looked at, so a match is at least 1 and a line cut there is not empty.
int istrrchrn(const char* text, char c, int n) {
    if (!text) return -1;
    int len = static_cast<int>(std::strlen(text));
    int last = n < len ? n : len;
    for (int k = last; k >= 1; --k)
        if (text[k] == c) return k;
    return -1;
}

int is_LSB() {
    const uint16_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

// Shifting instead of copying memory gives the same bytes on any processor: 123456 is written as
// 00 01 E2 40.
void BSB_write_MSB_long(long value, FILE* file) {
    uint32_t v = static_cast<uint32_t>(value);
    unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                          static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    std::fwrite(b, 1, 4, file);
}

// Returns the header's length including the three closing bytes, which is the offset of the first
// row in a file written from its start.
long output_BSB_header(const std::vector<std::string>& lines, int depth, FILE* file,
                       const Context* context) {
    if (!file) return 0;
    long total = 0;
    for (const std::string& rec : lines) total += write_record(rec, file, context);
    const unsigned char tail[3] = {0x1A, 0x00, static_cast<unsigned char>(depth)};
    std::fwrite(tail, 1, 3, file);
    std::fflush(file);
    return total + 3;
}

// Codes each run of equal pixels with the colour in the bits above the low t, and the run length
// less one, k, in the low bits. At depth 4, t is 3, and four pixels of colour 5 give the single
// byte 0x2B (5 << 3 | 3). A depth outside 1 to 7 is treated as 7.
int NOS_compress(const unsigned char* row, int width, int depth, unsigned char* out) {
    if (depth < 1 || depth > 7) depth = 7;
    const int t = 7 - depth;
    const unsigned vmask = (1u << depth) - 1;
    int n = 0;
    for (int i = 0; i < width;) {
        const unsigned char v = row[i];
        int c = 1;
        while (i + c < width && row[i + c] == v) ++c;
        i += c;
        const uint32_t k = static_cast<uint32_t>(c - 1);
        const unsigned head = (v & vmask) << t;
        if (k < (1u << t)) {
            unsigned char b = static_cast<unsigned char>(head | k);
            // 0x00 would end the row: a lone colour-0 pixel takes the top index
            if (b == 0) b = static_cast<unsigned char>(vmask << t);
            out[n++] = b;
            continue;
        }
        const int bits = bit_length(k);
        // m counts the bytes after the first. They hold seven bits each, and the bits left over
        // need one more byte only if they exceed the t free in the first. At depth 4, 1000 pixels
        // of colour 5 have k = 999 in 10 bits: m is 1 and the bytes are 0xAF 0x67.
        int m = bits / 7 + (bits % 7 > t ? 1 : 0);
        out[n++] = static_cast<unsigned char>(0x80 | head | (k >> (7 * m)));
        for (int j = m - 1; j >= 0; --j) {
            unsigned char b = static_cast<unsigned char>((k >> (7 * j)) & 0x7F);
            // The high bit says that another byte of the run follows; the last one goes without
            // it.
            if (j > 0) b |= 0x80;
            out[n++] = b;
        }
    }
    out[n++] = 0x00;
    return n;
}

// Writes seven bits per byte, highest first, with the high bit set on all but the last: 300
// becomes 0x82 0x2C. Zero still takes one byte.
int write_MSB_row(int number, FILE* file) {
    const uint32_t v = static_cast<uint32_t>(number);
    unsigned char b[5];
    int n = 0;
    for (int shift = 28; shift >= 0; shift -= 7) {
        unsigned char group = static_cast<unsigned char>((v >> shift) & 0x7F);
        if (n == 0 && group == 0 && shift > 0) continue;  // fewest bytes
        b[n++] = group | (shift > 0 ? 0x80 : 0x00);
    }
    std::fwrite(b, 1, static_cast<size_t>(n), file);
    return n;
}

// Codes and writes one row, and returns 1 on bad arguments or a short write. Rows must come in
// file order, because the index takes their offsets from a running sum of the sizes.
int bsb_write_line(int row, const unsigned char* pixels, KapRows* rows, FILE* file) {
    if (!rows || !file || !pixels || row < 0 || row >= static_cast<int>(rows->sizes.size()) ||
        rows->width < 0)
        return 1;
    // A run does not take more bytes than it has pixels, so the width plus the closing zero is
    // enough room.
    if (rows->code.size() < static_cast<size_t>(rows->width) + 1)
        rows->code.resize(static_cast<size_t>(rows->width) + 1);
    int size = NOS_compress(pixels, rows->width, rows->depth, rows->code.data());
    rows->sizes[row] = size;
    // Row numbers in the file start at 1. Their bytes are part of the row and are added to its
    // size below, or later offsets would fall short.
    int nb = write_MSB_row(row + 1, file);
    if (std::fwrite(rows->code.data(), 1, static_cast<size_t>(size), file) !=
        static_cast<size_t>(size))
        return 1;
    rows->sizes[row] += nb;
    return 0;
}

// Replaces the sizes by offsets in place, so it can run only once per file. A header of 2000 bytes
// and rows of 100 and 120 give the offsets 2000 and 2100.
int write_strip_offsets(int header_size, std::vector<int>& row_sizes, int nrows, FILE* file) {
    if (!file) return 0;
    // Taken before the index is written: the file's last four bytes point back to this place.
    long index_pos = std::ftell(file);
    if (nrows > static_cast<int>(row_sizes.size())) nrows = static_cast<int>(row_sizes.size());
    long long start = header_size;
    for (int i = 0; i < nrows; ++i) {
        long long size = row_sizes[i];
        row_sizes[i] = static_cast<int>(start);
        start += size;
    }
    for (int i = 0; i < nrows; ++i) BSB_write_MSB_long(row_sizes[i], file);
    BSB_write_MSB_long(index_pos, file);
    return 0;
}

namespace {

class KapSink final : public RasterSink {
public:
    // Builds the header records once. open() calls it too, so a caller may prepare early or not at
    // all; later calls keep the first result.
    void prepare(const SinkRequest& request) override {
        if (prepared_) return;
        lines_ = kap_output_records(*request.source, *request.grid, *request.palette,
                                    *request.context);
        depth_ = request.palette->depth;
        prepared_ = true;
    }
    SinkOpen open(const SinkRequest& request) override {
        prepare(request);
        const Grid& out = *request.grid;
        file_.name = request.name;
        file_.naming = request.derived_name ? OutputNaming::derived : OutputNaming::given;
        if (open_BSB_outfile(&file_, request.input, *request.context) != 0)
            return SinkOpen::name_refused;
        rows_.width = out.ncols;
        rows_.depth = depth_;
        // One size per output row also fixes the length of the index that finish() writes.
        rows_.sizes.assign(static_cast<size_t>(std::max(out.nrows, 0)), 0);
        header_bytes_ = output_BSB_header(lines_, depth_, file_.stream, request.context);
        return SinkOpen::opened;
    }
    int write_row(int row, const unsigned char* pixels) override {
        return bsb_write_line(row, pixels, &rows_, file_.stream) == 0 ? 0 : -1;
    }
    int finish() override {
        write_strip_offsets(static_cast<int>(header_bytes_), rows_.sizes,
                            static_cast<int>(rows_.sizes.size()), file_.stream);
        return BSB_finish_outfile(&file_);
    }
    void abandon() override { BSB_abandon_outfile(&file_); }
    const std::string& name() const override { return file_.name; }
    double planned_bytes(const Grid& out) const override {
        const double ncols = std::max(out.ncols, 0), nrows = std::max(out.nrows, 0);
        // A row coded at a time, and each row's size for the index.
        return 2.0 * (ncols + 1) + nrows * sizeof(int) + nrows * sizeof(uint32_t);
    }

private:
    bool prepared_ = false;
    std::vector<std::string> lines_;
    int depth_ = 7;
    OutputFile file_;
    KapRows rows_;
    long header_bytes_ = 0;
};

}  // namespace

std::unique_ptr<RasterSink> make_kap_sink() { return std::make_unique<KapSink>(); }
