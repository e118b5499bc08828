// The KAP format as this program writes it: header records folded to 78
// characters where they have commas, run-length coded rows after their row
// numbers, and the row index with its pointer at the end.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// A KAP chart's rows as they are written: each row's size in bytes (which
// write_strip_offsets turns into the row index), and room for one coded row.
struct KapRows {
    int width = 0;
    int depth = 7;  // bits per pixel, 1..7
    std::vector<int> sizes;  // one entry per row of the chart
    std::vector<unsigned char> code;
};

// The header records, then the end marker and the depth byte; the number of
// bytes written. Records are folded only at commas, so that a reader joining
// the lines gets each record back as it was.
long output_BSB_header(const std::vector<std::string>& lines, int depth, FILE* file);
// Row `row` (from 0) of rows->width pixels: its number, then its runs; 0, or
// 1 when the row is outside the chart or could not be written.
int bsb_write_line(int row, const unsigned char* pixels, KapRows* rows, FILE* file);
// The row index (one entry per row; row_sizes become the offsets) and the
// index's own offset.
int write_strip_offsets(int header_size, std::vector<int>& row_sizes, int nrows, FILE* file);
// Run-length codes width pixels at depth bits into out (room for width + 1
// bytes); the coded length, end byte included.
int NOS_compress(const unsigned char* row, int width, int depth, unsigned char* out);
int write_MSB_row(int number, FILE* file);
int istrrchrn(const char* text, char c, int n);
int is_LSB();
void BSB_write_MSB_long(long value, FILE* file);
