// Pieces shared by the reader's own source files; not part of the reader's
// interface.
#pragma once

#include <cstdio>
#include <string>

namespace bsb_detail {

// Longest header line the reader takes at once; a longer line arrives as
// several pieces (a header is text, so only a broken file has one).
constexpr size_t kMaxPiece = 65536;

// Reads the next piece: bytes up to and including its line end (CR LF, LF
// or a CR alone), at most kMaxPiece. false at the end of the file with
// nothing read.
bool read_piece(FILE* file, std::string* piece);

// Offset of the 0x1A byte that ends the header text (the first piece that
// begins with it), or -1 when the file has none.
long find_header_end(FILE* file);

}  // namespace bsb_detail
