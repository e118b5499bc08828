// Header records of a KAP chart: reading the text header, looking up records
// and fields, and the test whether a name is a readable chart.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "bsb/bsb.h"
#include "bsb/kap_header.h"
#include "bsb/reader_internal.h"
#include "gctp/text.h"

namespace {

// Lets a unique_ptr close the stream on every way out of a scope, such as the early returns of
// BSB_exist and the probing in BSB_chart_file.
struct FileCloser {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

struct HdrDeleter {
    void operator()(KapHeader* h) const { BSBhdr_free(h); }
};
using HdrPtr = std::unique_ptr<KapHeader, HdrDeleter>;

// Writers mark a continuation line with four spaces, a tab or a space; the
// four spaces are taken off exactly, as the format defines them, any other
// marker with the blanks after it.
bool continuation_text(const std::string& line, std::string* text) {
    if (line.empty() || (line[0] != ' ' && line[0] != '\t')) return false;
    // Five spaces before a text leave one of them in it, while three spaces, or a tab and two
    // spaces, go completely. A line of blanks with no line end finds no other character, and the
    // min below turns that into an empty text.
    size_t skip = line.compare(0, 4, "    ") == 0 ? 4 : line.find_first_not_of(" \t");
    *text = line.substr(std::min(skip, line.size()));
    return true;
}

void strip_line_end(std::string* text) {
    while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
}

// The cast keeps bytes above 127 from reaching isalnum as negative values, for which its result is
// undefined.
bool is_alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// The caller must make sure that pos + n stays within text.
void upper_at(std::string& text, size_t pos, size_t n) {
    for (size_t i = pos; i < pos + n; ++i)
        text[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
}

// Some writers put keys and field names in lower case; the rest of the
// program looks them up in upper case. Text values are left as they are.
void upper_case_names(std::string& record) {
    if (record.empty() || record[0] == '!') return;
    size_t slash = 0;
    while (slash < record.size() && slash < 3 && is_alnum(record[slash])) ++slash;
    // Only a record that starts with one to three letters or digits and then a slash has a key;
    // anything else stays untouched.
    if (slash == 0 || slash >= record.size() || record[slash] != '/') return;
    upper_at(record, 0, slash);
    // Starting at the slash treats the first field like those after a comma, so "bsb/na=Foo,nu=12"
    // becomes "BSB/NA=Foo,NU=12".
    for (size_t at = slash; at != std::string::npos; at = record.find(',', at + 1)) {
        if (at + 3 < record.size() && is_alnum(record[at + 1]) && is_alnum(record[at + 2]) &&
            record[at + 3] == '=')
            upper_at(record, at + 1, 2);
    }
}

}  // namespace

namespace bsb_detail {

// Reads up to and including LF, CR LF or a lone CR, and returns false only when nothing was left
// to read. A line longer than kMaxPiece comes back in several pieces, and all but the last lack a
// line end.
bool read_piece(FILE* file, std::string* piece) {
    piece->clear();
    while (piece->size() < kMaxPiece) {
        int c = getc_unlocked(file);
        if (c == EOF) break;
        piece->push_back(static_cast<char>(c));
        if (c == '\n') break;
        if (c == '\r') {
            // A CR may stand alone or open a CR LF pair, so one byte more is read; if it belongs
            // to the next line it is put back.
            c = getc_unlocked(file);
            if (c == '\n')
                piece->push_back('\n');
            else if (c != EOF)
                std::ungetc(c, file);
            break;
        }
    }
    return !piece->empty();
}

// Returns the offset of the 0x1A byte that ends the text header, or -1 if no piece starts with
// one. The stream is left behind the piece last read, so callers must seek before reading on.
long find_header_end(FILE* file) {
    if (!file || std::fseek(file, 0, SEEK_SET) != 0) return -1;
    std::string piece;
    long offset = 0;
    while (read_piece(file, &piece)) {
        if (static_cast<unsigned char>(piece[0]) == 0x1A) return offset;
        // Pieces keep their original line ends, so their sizes add up to file offsets: "VER/3.0"
        // with CR LF counts 9.
        offset += static_cast<long>(piece.size());
    }
    return -1;
}

}  // namespace bsb_detail

KapHeader* bsb_header_new() { return new (std::nothrow) KapHeader(); }

void BSBhdr_free(KapHeader* hdr) { delete hdr; }

int read_header_lines(KapHeader* hdr, int max_records) {
    if (!hdr || !hdr->file) return -1;
    FILE* file = hdr->file;
    if (std::fseek(file, 0, SEEK_SET) != 0) return -1;
    std::vector<std::string> lines;
    lines.reserve(50);
    std::string piece, text;
    while (static_cast<int>(lines.size()) < max_records && bsb_detail::read_piece(file, &piece)) {
        if (static_cast<unsigned char>(piece[0]) == 0x1A) break;
        // Every record is kept with CR LF, whatever line end its writer used,
        // so that a chart written from it has one kind of line end.
        const bool line_end = piece.back() == '\n' || piece.back() == '\r';
        strip_line_end(&piece);
        if (line_end) piece += "\r\n";
        // A continuation with nothing before it has nothing to join; it
        // stands as a record of its own.
        if (!lines.empty() && continuation_text(piece, &text)) {
            std::string& last = lines.back();
            strip_line_end(&last);
            if (last.empty() || last.back() != ',') last.push_back(',');
            last += text;
        } else {
            lines.push_back(piece);
        }
    }
    for (std::string& record : lines) upper_case_names(record);
    hdr->lines = std::move(lines);
    return hdr->num_lines();
}

void add_header_line(KapHeader* hdr, const std::string& text) {
    if (hdr) hdr->lines.push_back(text);
}

// Finds the first record that starts with the first three characters of key. The result points
// into lines and lasts only until that vector changes; index is not written when nothing matches.
const std::string* get_key_recordi(const std::vector<std::string>& lines, const char* key,
                                   int* index) {
    if (!key) return nullptr;
    size_t klen = std::min<size_t>(3, std::strlen(key));
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].size() >= klen && lines[i].compare(0, klen, key, klen) == 0) {
            if (index) *index = static_cast<int>(i);
            return &lines[i];
        }
    }
    return nullptr;
}

const std::string* get_key_record(const std::vector<std::string>& lines, const char* key) {
    return get_key_recordi(lines, key, nullptr);
}

// Joins up to count non-empty fields, starting at the first one that begins with name. In
// "BSB/NA=Foo,NU=12,RA=100,200" the name RA with count 2 gives "100,200" and pos 20. Without a
// match, value and pos keep their contents.
bool get_key_valuei(const std::string& record, const char* name, int count, std::string* value,
                    int* pos) {
    if (!name) return false;
    size_t slash = record.find('/');
    if (slash == std::string::npos) return false;
    // Fields run from after the slash to each comma; empty ones are skipped.
    // Returns false when no field starts at or after `start`.
    auto next_field = [&record](size_t* start, size_t* off, size_t* len) {
        // A start of size + 1 marks the end; a start equal to size is the empty field after a
        // trailing comma.
        while (*start <= record.size()) {
            const size_t comma = record.find(',', *start);
            const size_t end = comma == std::string::npos ? record.size() : comma;
            *off = *start;
            *len = end - *start;
            *start = comma == std::string::npos ? record.size() + 1 : comma + 1;
            if (*len > 0) return true;
        }
        return false;
    };
    const size_t nlen = std::strlen(name);
    size_t start = slash + 1, off = 0, len = 0;
    while (next_field(&start, &off, &len)) {
        if (len < nlen || record.compare(off, nlen, name) != 0) continue;
        size_t skip = std::min<size_t>(3, len);  // the name and its '='
        std::string result = record.substr(off + skip, len - skip);
        size_t extra_off = 0, extra_len = 0;
        // Running out of fields before count is no failure; the value is just shorter.
        for (int extra = 1; extra < std::max(count, 1) && next_field(&start, &extra_off, &extra_len);
             ++extra) {
            result.push_back(',');
            result.append(record, extra_off, extra_len);
        }
        if (value) *value = std::move(result);
        if (pos) *pos = static_cast<int>(off + skip);
        return true;
    }
    return false;
}

bool get_key_value(const std::string& record, const char* name, int count, std::string* value) {
    return get_key_valuei(record, name, count, value, nullptr);
}

std::string& BSB_strtoupper(std::string& text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string BSB_upper(std::string text) { return BSB_strtoupper(text); }

namespace {

// Extent of the longest leading decimal number of text (after blanks).
const char* scan_number(const char* text, bool allow_fraction, const char** start) {
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    *start = p;
    if (*p == '+' || *p == '-') ++p;
    bool digits = false;
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p, digits = true;
    if (allow_fraction) {
        if (*p == '.') {
            const char* q = p + 1;
            while (std::isdigit(static_cast<unsigned char>(*q))) ++q, digits = true;
            if (digits) p = q;
        }
        // An exponent counts only with digits on both sides of the e, so "12e" ends after the 2.
        if (digits && (*p == 'e' || *p == 'E')) {
            const char* q = p + 1;
            if (*q == '+' || *q == '-') ++q;
            if (std::isdigit(static_cast<unsigned char>(*q))) {
                while (std::isdigit(static_cast<unsigned char>(*q))) ++q;
                p = q;
            }
        }
    }
    return digits ? p : nullptr;
}

}  // namespace

// Gives 0 for null or for text without a number, and "12.7" gives 12.
int bsb_read_int(const char* text) {
    if (!text) return 0;
    const char* start;
    const char* end = scan_number(text, false, &start);
    if (!end) return 0;
    std::string digits(start, end);
    // strtoll stops at its own limits on overflow, so the clamping below holds for any number of
    // digits.
    long long v = std::strtoll(digits.c_str(), nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

double bsb_read_double(const char* text) {
    if (!text) return 0.0;
    const char* start;
    const char* end = scan_number(text, true, &start);
    if (!end) return 0.0;
    // Passing on only the scanned part keeps strtod from accepting "nan", "inf" or hexadecimal:
    // "0x10" reads as 0.
    std::string digits(start, end);
    return std::strtod(digits.c_str(), nullptr);
}

std::string BSB_chart_file(const std::string& name) {
    for (const char* suffix : {"", ".kap", ".KAP"}) {
        const std::string candidate = name + suffix;
        if (FilePtr(BSB_open_chart_file(candidate, nullptr))) return candidate;
        // Something that is no file (a FIFO, a folder) is still the name
        // meant: opening it says why it is refused.
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
            return candidate;
    }
    return "";
}

namespace {

// Why none of the names BSB_chart_file tries opens: the first reason other
// than a missing file (a file that may not be read, say), else that one.
int open_failure(const std::string& name) {
    int why = ENOENT;
    for (const char* suffix : {"", ".kap", ".KAP"}) {
        errno = 0;
        if (FilePtr(std::fopen((name + suffix).c_str(), "rb"))) continue;
        if (errno != 0 && errno != ENOENT && why == ENOENT) why = errno;
    }
    return why;
}

}  // namespace

int BSB_exist(const std::string& name, std::string* resolved, const Context& context) {
    std::signal(SIGSEGV, SIG_DFL);
    HdrPtr hdr(bsb_header_new());
    if (!hdr) return 0;
    const std::string path = BSB_chart_file(name);
    // With none, the last name tried.
    if (resolved) *resolved = path.empty() ? name + ".KAP" : path;
    std::string why;
    FilePtr file(path.empty() ? nullptr : BSB_open_chart_file(path, &why));
    if (!file && !path.empty()) {
        context.error("Refusing %s: %s", path.c_str(), why.c_str());
        return 0;
    }
    if (!file) {
        context.error("Unable to open the file %s [.KAP][.kap]: %s", shown_name(name).c_str(),
                      std::strerror(open_failure(name)));
        return 0;
    }
    hdr->file = file.get();
    int count = read_header_lines(hdr.get(), 100);
    hdr->file = nullptr;
    file.reset();
    if (count < 2) return 0;
    if (!get_key_record(hdr->lines, "VER")) return 0;
    if (BSB_is_catalogue(hdr->lines)) {
        context.error("This looks like a .bsb instead of a .kap file");
        return 0;
    }
    if (!get_key_record(hdr->lines, "KNP")) {
        context.error("Missing a KNP header line!  Can't process.");
        return 0;
    }
    return 1;
}
