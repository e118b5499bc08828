// Byte-level tests of the KAP writer: row coding, row numbers, header folding
// and the row index.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "output/kap.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A FILE* that writes into memory.
class MemFile {
public:
    MemFile() : f_(open_memstream(&buf_, &size_)) {}
    // The stream is closed before the buffer is freed, since closing still flushes into it. The
    // buffer of open_memstream belongs to the caller and comes from malloc, hence free.
    ~MemFile() {
        if (f_) std::fclose(f_);
        std::free(buf_);
    }
    // A copy would close the same stream and free the same buffer a second time.
    MemFile(const MemFile&) = delete;
    MemFile& operator=(const MemFile&) = delete;
    FILE* get() const { return f_; }
    // open_memstream brings buf_ and size_ up to date at a flush or close, so without the fflush
    // they could be stale. The bytes are copied out because a later write may move the buffer.
    Bytes bytes() {
        std::fflush(f_);
        return Bytes(buf_, buf_ + size_);
    }
    std::string text() {
        Bytes b = bytes();
        return std::string(b.begin(), b.end());
    }

private:
    char* buf_ = nullptr;
    size_t size_ = 0;
    // Declared last on purpose: members are initialised in the order of declaration, so buf_ and
    // size_ get their null and 0 before open_memstream is handed their addresses.
    FILE* f_;
};

// Gives the coder room for one byte per pixel and the closing 0, the most a row may take: a run
// never needs more bytes than it has pixels. The result is then cut to the length returned.
Bytes compress(const Bytes& row, int depth) {
    Bytes out(row.size() + 1);
    int n = NOS_compress(row.data(), static_cast<int>(row.size()), depth, out.data());
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so cannot
    // stand in a function that returns Bytes.
    EXPECT_LE(n, static_cast<int>(row.size()) + 1);
    out.resize(static_cast<size_t>(n));
    return out;
}

// The parentheses matter: with braces this would be a vector of two elements, the count and the
// colour.
Bytes run(int count, unsigned char colour) { return Bytes(static_cast<size_t>(count), colour); }

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Reads coded runs back as a chart reader does (row number already skipped).
Bytes decode(const Bytes& coded, int depth, size_t width) {
    // Colours go up to 127 at depth 7, so a pixel left at 0xEE by a row that was coded too short
    // can't match an expected one.
    Bytes row(width, 0xEE);
    // The colour sits in the top depth bits below the high bit, the start of the count in the bits
    // left over. At depth 4 the mask is 15 << 3 = 0x78, leaving 3 bits; at depth 7 it is 0x7F and
    // leaves none.
    const unsigned mask = ((1u << depth) - 1) << (7 - depth);
    size_t pos = 0, col = 0;
    while (pos < coded.size()) {
        unsigned b = coded[pos++];
        // A zero ends the row only where a run would begin. Among the continuation bytes read
        // below it is part of a count, as in a count of 128, whose last byte is 0.
        if (b == 0) break;
        unsigned colour = ((b & 0x7F) & mask) >> (7 - depth);
        unsigned long count = b & 0x7F & ~mask;
        // A set high bit says that another byte follows with 7 more bits of count. At depth 7, 81
        // 81 47 is colour 1 with count 0, then 1, then 1 * 128 + 71 = 199, which makes 200 pixels.
        while ((b & 0x80) && pos < coded.size()) {
            b = coded[pos++];
            count = count * 128 + (b & 0x7F);
        }
        // The count is stored less one, hence <=. The width check keeps a run that is too long
        // from writing past the row.
        for (unsigned long i = 0; i <= count && col < width; ++i) row[col++] = colour;
    }
    return row;
}

// coded holds the runs and the closing 0 but no row number, which NOS_compress does not write.
struct RunCase {
    const char* name;
    int depth;
    Bytes row;
    Bytes coded;
};

// The cases sit on both sides of each limit. At depth 3 the first byte has 4 bits of count: 16
// pixels store 15 and fit as 0x50 + 0x0F = 0x5F, while 17 store 16 and spill over into D0 10. A
// lone pixel of colour 0 would code as the byte 0, the end of the row, so the top colour takes its
// place: 0x7F at depth 7, 0x78 at depth 4.
TEST(KapWriterRows, RunsCodeAsInTheFormat) {
    const RunCase cases[] = {
        {"ten pixels of colour 5", 7, run(10, 5), {0x85, 0x09, 0x00}},
        {"single pixel d7", 7, run(1, 5), {0x05, 0x00}},
        {"lone colour 0 between others d7", 7, cat({run(1, 3), run(1, 0), run(1, 3)}),
         {0x03, 0x7F, 0x03, 0x00}},
        {"two colour 0 pixels d7", 7, run(2, 0), {0x80, 0x01, 0x00}},
        {"lone colour 0 d4", 4, run(1, 0), {0x78, 0x00}},
        {"two colour 0 pixels d4", 4, run(2, 0), {0x01, 0x00}},
        {"three pixels of colour 2 d4", 4, run(3, 2), {0x12, 0x00}},
        {"64 pixels of colour 1 d1", 1, run(64, 1), {0x7F, 0x00}},
        {"65 pixels of colour 1 d1", 1, run(65, 1), {0xC0, 0x40, 0x00}},
        {"lone colour 0 d1", 1, cat({run(1, 1), run(1, 0)}), {0x40, 0x40, 0x00}},
        {"17 pixels of colour 5 d3", 3, run(17, 5), {0xD0, 0x10, 0x00}},
        {"200 pixels of colour 1 d7", 7, run(200, 1), {0x81, 0x81, 0x47, 0x00}},
        {"16 pixels of colour 5 d3 fit one byte", 3, run(16, 5), {0x5F, 0x00}},
        {"empty row", 7, {}, {0x00}},
    };
    for (const RunCase& c : cases) EXPECT_EQ(compress(c.row, c.depth), c.coded) << c.name;
}

TEST(KapWriterRows, RandomRowsDecodeBackAtEveryDepth) {
    // A fixed seed gives the same rows on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int depth = 1; depth <= 7; ++depth) {
        const unsigned top = (1u << depth) - 1;
        for (int trial = 0; trial < 50; ++trial) {
            size_t width = 1 + rng() % 3000;
            Bytes row;
            while (row.size() < width) {
                // Odd trials use pieces of 1 to 3 pixels, which make lone pixels of colour 0
                // likely; even ones go up to 700, which needs counts of several bytes.
                // Neighbouring pieces may share a colour and then form one run.
                size_t len = std::min<size_t>(width - row.size(), 1 + rng() % (trial % 2 ? 3 : 700));
                row.insert(row.end(), len, static_cast<unsigned char>(rng() % (top + 1)));
            }
            Bytes coded = compress(row, depth);
            ASSERT_EQ(coded.back(), 0x00);
            Bytes expect = row;
            // A lone colour-0 pixel is stored as the top colour index.
            for (size_t i = 0; i < width; ++i) {
                // Looks at the neighbours in row, not in expect, where an earlier pixel may
                // already have been changed. The ends of the row count as neighbours of another
                // colour.
                bool lone = row[i] == 0 && (i == 0 || row[i - 1] != 0) &&
                            (i + 1 == width || row[i + 1] != 0);
                if (lone) expect[i] = static_cast<unsigned char>(top);
            }
            ASSERT_EQ(decode(coded, depth, width), expect) << "depth " << depth;
        }
    }
}

// The high bit marks the groups that are followed by another: 128 is 1 * 128 + 0, so 81 00, and
// 16384 is the first number to need three bytes. The return value is the number of bytes written.
TEST(KapWriterRows, RowNumbersUseSevenBitGroups) {
    const std::pair<int, Bytes> cases[] = {
        {1, {0x01}}, {127, {0x7F}}, {128, {0x81, 0x00}}, {16383, {0xFF, 0x7F}},
        {16384, {0x81, 0x80, 0x00}},
    };
    for (const auto& [number, expect] : cases) {
        MemFile f;
        EXPECT_EQ(write_MSB_row(number, f.get()), static_cast<int>(expect.size())) << number;
        EXPECT_EQ(f.bytes(), expect) << number;
    }
}

TEST(KapWriterRows, WriteLineCodesRowNumberAndRuns) {
    MemFile f;
    KapRows rows;
    rows.depth = 7;
    rows.width = 10;
    // The length of sizes is the number of rows in the chart, so 199 is the last row that can be
    // written and 200 is refused with 1.
    rows.sizes.assign(200, 0);
    const Bytes pixels(10, 5);
    ASSERT_EQ(bsb_write_line(0, pixels.data(), &rows, f.get()), 0);
    // Rows are passed from 0 but numbered from 1 in the file. Row 127 is written as 128, which
    // takes two bytes, so its size is 5 where that of row 0 is 4.
    ASSERT_EQ(bsb_write_line(127, pixels.data(), &rows, f.get()), 0);
    EXPECT_EQ(f.bytes(), (Bytes{0x01, 0x85, 0x09, 0x00, 0x81, 0x00, 0x85, 0x09, 0x00}));
    EXPECT_EQ(rows.sizes[0], 4);
    EXPECT_EQ(rows.sizes[127], 5);
    EXPECT_EQ(bsb_write_line(200, pixels.data(), &rows, f.get()), 1) << "row outside the chart";
}

TEST(KapWriterIndex, ThreeRowChartIndex) {
    MemFile f;
    std::string filler(1033, 'x');  // header (1000) and rows (10 + 12 + 11)
    std::fwrite(filler.data(), 1, filler.size(), f.get());
    std::vector<int> sizes{10, 12, 11};
    // On entry sizes holds the bytes of each row, on return the offset where each row starts:
    // 1000, 1000 + 10, 1010 + 12. The index lists these and then its own position, 1033 or 0x0409,
    // by which a reader finds it from the end of the file.
    EXPECT_EQ(write_strip_offsets(1000, sizes, 3, f.get()), 0);
    Bytes b = f.bytes();
    Bytes index(b.begin() + 1033, b.end());
    EXPECT_EQ(index, (Bytes{0, 0, 0x03, 0xE8, 0, 0, 0x03, 0xF2, 0, 0, 0x03, 0xFE, 0, 0, 0x04, 0x09}));
    EXPECT_EQ(sizes, (std::vector<int>{1000, 1010, 1022}));
}

TEST(KapWriterIndex, EmptyChartGetsOnlyThePointer) {
    MemFile f;
    std::fwrite("abcde", 1, 5, f.get());
    std::vector<int> sizes;
    write_strip_offsets(5, sizes, 0, f.get());
    // With no rows the index is its own position alone, here 5. The length 4 is given because the
    // string begins with zero bytes.
    EXPECT_EQ(f.text().substr(5), std::string("\0\0\0\x05", 4));
}

TEST(KapWriterIndex, LongsAreBigEndianWhateverTheHost) {
    MemFile f;
    BSB_write_MSB_long(0x01020304L, f.get());
    BSB_write_MSB_long(0xFFFFFFFEL, f.get());
    EXPECT_EQ(f.bytes(), (Bytes{1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFE}));
    // The first byte of an int holding 1 is 1 on a little-endian host and 0 on a big-endian one,
    // so the expected answer is right on either.
    unsigned probe = 1;
    EXPECT_EQ(is_LSB(), *reinterpret_cast<unsigned char*>(&probe) == 1);
}

// Finds the last match at an index from 1 to n, n included: "ab," with n = 2 gives 2. An n beyond
// the end of the text stops at the end, and -1 means no match.
TEST(KapWriterHeader, IstrrchrnLooksFromOneToN) {
    EXPECT_EQ(istrrchrn("a,b,c", ',', 10), 3);
    EXPECT_EQ(istrrchrn("a,b,c", ',', 2), 1);
    EXPECT_EQ(istrrchrn(",abc", ',', 10), -1) << "index 0 is never examined";
    EXPECT_EQ(istrrchrn("abc", ',', 10), -1);
    EXPECT_EQ(istrrchrn("ab,", ',', 2), 2);
}

struct FoldCase {
    const char* name;
    std::string record;          // as stored, usually with CR LF
    std::vector<std::string> lines;  // expected lines, without CR LF
};

std::string header_text(const std::vector<std::string>& records, int mode, long* count) {
    MemFile f;
    *count = output_BSB_header(records, mode, f.get());
    // The text includes the three bytes that close a header: 0x1A, 0 and the mode.
    return f.text();
}

TEST(KapWriterHeader, FoldsLongRecords) {
    const std::string knp120 =
        "KNP/SC=40000,GD=NAD83,PR=MERCATOR,PP=29.133,PI=2.000,SP=Louisiana South,SK=0.0000000,"
        "TA=90.0000000,UN=FEET,SD=MLW,DX=4.0";
    ASSERT_EQ(knp120.size(), 120u);
    // The comma after "South" is at index 71, so ",SK=0.0" brings the record to just 78 characters
    // and ",SK=0.00" to 79, the first length that folds.
    const std::string first71 = knp120.substr(0, 71);
    ASSERT_EQ(first71.back(), 'h');
    const std::string no_break = "!" + std::string(159, 'x');
    // A fold drops the comma and begins the next line with four spaces; the reader puts the comma
    // back. The comma may stand at index 78, as before NU in the third case, since the line left
    // is then 78 characters long.
    const FoldCase cases[] = {
        {"78 characters stay on one line", first71 + ",SK=0.0\r\n", {first71 + ",SK=0.0"}},
        {"79 characters fold", first71 + ",SK=0.00\r\n", {first71, "    SK=0.00"}},
        {"the key's slash is never the fold", "BSB/NA=" + std::string(60, 'n') + "," +
         std::string(10, 'm') + ",NU=" + std::string(20, 'u') + "\r\n",
         {"BSB/NA=" + std::string(60, 'n') + "," + std::string(10, 'm'), "    NU=" + std::string(20, 'u')}},
        {"120-character KNP folds before SK", knp120 + "\r\n",
         {first71, "    SK=0.0000000,TA=90.0000000,UN=FEET,SD=MLW,DX=4.0"}},
        {"fold on the last character", "NTM/" + std::string(74, 'y') + ",\r\n",
         {"NTM/" + std::string(74, 'y'), "    "}},
        // A cut anywhere but at a comma would lose a character to the reader's comma.
        {"no place to fold stays whole", no_break + "\r\n", {no_break}},
        {"past 78 only at the first comma there", "CRR/" + std::string(80, 't') + ",u\r\n",
         {"CRR/" + std::string(80, 't'), "    u"}},
        {"record without line end", "VER/3.0", {"VER/3.0"}},
        {"bare LF is kept", "VER/3.0\n", {"VER/3.0\n"}},
    };
    for (const FoldCase& c : cases) {
        long count = 0;
        std::string text = header_text({c.record}, 4, &count);
        std::string expect;
        for (const std::string& l : c.lines) expect += l + "\r\n";
        expect += std::string("\x1A\x00\x04", 3);
        EXPECT_EQ(text, expect) << c.name;
        // The count covers the closing bytes too, as the row index needs the offset at which the
        // first row starts.
        EXPECT_EQ(count, static_cast<long>(text.size())) << c.name;
    }
}

TEST(KapWriterHeader, NoBreakIsWrittenWhole) {
    std::string record(1, '!');
    record += std::string(100, 'z') + "\r\n";
    MemFile f;
    output_BSB_header({record}, 7, f.get());
    EXPECT_EQ(f.text(), record + std::string("\x1A\x00\x07", 3));
}

// Joins written lines as a chart reader does.
std::vector<std::string> join_lines(const std::string& text) {
    std::vector<std::string> records;
    size_t pos = 0;
    // 0x1A ends the header, so the zero and the mode after it are not taken for a line.
    while (pos < text.size() && text[pos] != 0x1A) {
        size_t end = text.find("\r\n", pos);
        std::string line = text.substr(pos, end - pos);
        pos = end + 2;
        // rfind with position 0 is a test for the prefix. Four leading spaces mark a continuation,
        // which needs a record before it to belong to.
        if (line.rfind("    ", 0) == 0 && !records.empty()) {
            // No comma is added after a line that already ends in one. A writer that folded at the
            // second of two commas would therefore lose one of them here.
            if (records.back().empty() || records.back().back() != ',') records.back() += ',';
            records.back() += line.substr(4);
        } else {
            records.push_back(line);
        }
    }
    return records;
}

TEST(KapWriterHeader, CommaFoldsReadBackAsTheRecord) {
    std::mt19937 rng(11);
    std::vector<std::string> records;
    for (int i = 0; i < 40; ++i) {
        std::string rec = "NTM/NE=" + std::to_string(i);
        int fields = 1 + static_cast<int>(rng() % 12);
        for (int k = 0; k < fields; ++k) {
            rec += ',';
            if (rng() % 2) rec += "AB=";
            // A field with its comma and "AB=" is at most 34 characters, so there is a comma to
            // fold at within each 78, and the length check below can hold for every line.
            rec += std::string(1 + rng() % 30, static_cast<char>('a' + k));
        }
        records.push_back(rec + "\r\n");
    }
    long count = 0;
    std::string text = header_text(records, 3, &count);
    std::vector<std::string> joined = join_lines(text);
    ASSERT_EQ(joined.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(joined[i] + "\r\n", records[i]) << "record " << i;
    size_t start = 0;
    while (start < text.size() && text[start] != 0x1A) {
        size_t end = text.find("\r\n", start);
        EXPECT_LE(end - start, 78u);
        start = end + 2;
    }
    EXPECT_EQ(text.substr(text.size() - 3), std::string("\x1A\x00\x03", 3));
}

// Free text (copyright lines, notices) has spaces where a fold would have
// put a comma, and may hold an "=" or two commas in a row.
TEST(KapWriterHeader, TextRecordsReadBackAsTheyWere) {
    // No line length is checked for these: the second and third records have no comma at all and
    // must stay whole, however long. The fourth has commas in twos and threes near the place of a
    // fold.
    const std::vector<std::string> records = {
        "CRR/NZMariner,This is an official RNC produced by the New Zealand Hydrographic "
        "Authority.,Refer to Copyright and Important Notice Information in README file.\r\n",
        "CRR/This electronic chart was produced under the authority of USA-NOAA/NOS and may be "
        "used only as agreed in the terms and conditions stated in the User Agreement\r\n",
        "CRR/See http://www.example.org/agreement?chart=12205&edition=12 for the terms of use of "
        "this chart and its updates\r\n",
        "NTM/NE=73.90,ND=09/15/2007,," + std::string(60, 'w') + ",,,x" + std::string(70, 'v') +
            ",,\r\n",
        "ARE0001/,28.917874,-89.417735,REL,Q R 20ft Southwest Pass B East Range Front Light "
        "8|LN|0407|01/23/2007|01/25/2007||||\r\n",
    };
    long count = 0;
    const std::string text = header_text(records, 7, &count);
    EXPECT_EQ(count, static_cast<long>(text.size()));
    const std::vector<std::string> joined = join_lines(text);
    ASSERT_EQ(joined.size(), records.size()) << text;
    for (size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(joined[i] + "\r\n", records[i]) << "record " << i;
}

}  // namespace
