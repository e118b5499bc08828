/*
 * Turns characters from the answer stream, or from a string, into numbers, words and lines, and
 * decides what happens when an answer is missing or unusable. The scanners are templates over a
 * small character source, so streams and strings share one grammar. The ask functions share one
 * loop: prompt on a terminal, read, then return the value, ask again, or print a reason and throw
 * AnswersRefused. The stream readers flush standard output first, so a prompt shows before the
 * program waits.
 */
#include "console/answer_reader.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "console/console.h"

namespace console {

namespace {

// Longest numeric text kept; longer numbers are read to their end and refused.
constexpr size_t kNumberLimit = 400;

// A stdio stream guarantees room for only one pushed-back character, so a scanner calls unget at
// most once and as its last access to the source.
struct FileSource {
    FILE* in;
    int get() { return std::getc(in); }
    void unget(int c) {
        if (c != EOF) std::ungetc(c, in);
    }
};

// Holds a reference, so the string must outlive the source. The cast in get keeps bytes above 127
// from turning negative, where one could equal EOF.
struct TextSource {
    const std::string& text;
    size_t pos = 0;
    int get() { return pos < text.size() ? static_cast<unsigned char>(text[pos++]) : EOF; }
    void unget(int c) {
        if (c != EOF && pos > 0) --pos;
    }
};

bool is_space(int c) { return c != EOF && std::isspace(c); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Skips white space; returns the first other character (or EOF).
template <class Source>
int skip_space(Source& src) {
    int c = src.get();
    while (is_space(c)) c = src.get();
    return c;
}

// Returns bad when no digit follows the optional sign; *value is then left as it was. Only the
// character after the sign is put back, so "-x" leaves "x" in the source.
template <class Source>
ReadStatus scan_long(Source& src, long* value) {
    int c = skip_space(src);
    if (c == EOF) return ReadStatus::end;
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = src.get();
    }
    if (!is_digit(c)) {
        src.unget(c);
        return ReadStatus::bad;
    }
    // Accumulate as a negative number so that LONG_MIN fits; saturate.
    long acc = 0;
    bool overflow = false;
    for (; is_digit(c); c = src.get()) {
        const int d = c - '0';
        // acc * 10 - d would fall below LONG_MIN exactly when acc is under this bound. With a
        // 64-bit long and acc = -922337203685477580, d = 8 gives LONG_MIN itself, while d = 9
        // moves the bound to -922337203685477579 and sets overflow. The remaining digits are still
        // read, so none are left for the next question.
        if (acc < (LONG_MIN + d) / 10) {
            overflow = true;
        } else {
            acc = acc * 10 - d;
        }
    }
    src.unget(c);
    // LONG_MIN has no positive counterpart, so 9223372036854775808 without a minus becomes
    // LONG_MAX instead of being negated.
    if (negative) {
        *value = overflow ? LONG_MIN : acc;
    } else {
        *value = (overflow || acc == LONG_MIN) ? LONG_MAX : -acc;
    }
    return ReadStatus::ok;
}

// Checks the grammar by hand and gives strtod only the collected text, so "inf" and "nan" are bad,
// and "0x10" reads as 0 with the "x" left behind.
template <class Source>
ReadStatus scan_double(Source& src, double* value) {
    int c = skip_space(src);
    if (c == EOF) return ReadStatus::end;
    std::string text;
    bool too_long = false;
    auto keep = [&](int ch) {
        if (text.size() < kNumberLimit) {
            text.push_back(static_cast<char>(ch));
        } else {
            too_long = true;
        }
    };
    if (c == '+' || c == '-') {
        keep(c);
        c = src.get();
    }
    int digits = 0;
    for (; is_digit(c); c = src.get(), ++digits) keep(c);
    if (c == '.') {
        keep(c);
        for (c = src.get(); is_digit(c); c = src.get(), ++digits) keep(c);
    }
    // Digits on either side of the point count together: "5." and ".5" are numbers, a lone "." is
    // not.
    if (digits == 0) {
        src.unget(c);
        return ReadStatus::bad;
    }
    if (c == 'e' || c == 'E') {
        std::string exponent(1, 'e');
        int e = src.get();
        if (e == '+' || e == '-') {
            exponent.push_back(static_cast<char>(e));
            e = src.get();
        }
        if (is_digit(e)) {
            for (; is_digit(e); e = src.get()) exponent.push_back(static_cast<char>(e));
            if (exponent.size() > 12) too_long = true;
            for (char x : exponent) keep(x);
        }
        // Without exponent digits the 'e' (and sign) are dropped, as only one
        // character can be pushed back.
        c = e;
    }
    src.unget(c);
    // Tested only after the whole number has been consumed, so the next read starts behind it.
    if (too_long) return ReadStatus::bad;
    const double v = std::strtod(text.c_str(), nullptr);
    if (!std::isfinite(v)) return ReadStatus::bad;
    *value = v;
    return ReadStatus::ok;
}

std::string trimmed(const char* text) {
    std::string s = text ? text : "";
    size_t b = 0;
    while (b < s.size() && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    size_t e = s.size();
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

}  // namespace

ReadStatus read_long(FILE* in, long* value) {
    std::fflush(stdout);
    FileSource src{in};
    return scan_long(src, value);
}

ReadStatus read_double(FILE* in, double* value) {
    std::fflush(stdout);
    FileSource src{in};
    return scan_double(src, value);
}

ReadStatus read_word(FILE* in, std::string* word, size_t limit) {
    std::fflush(stdout);
    FileSource src{in};
    int c = skip_space(src);
    if (c == EOF) return ReadStatus::end;
    word->clear();
    for (; c != EOF && !is_space(c); c = src.get()) {
        if (word->size() < limit) word->push_back(static_cast<char>(c));
    }
    src.unget(c);  // the line end stays, as after a scanf word
    return ReadStatus::ok;
}

ReadStatus read_line(FILE* in, std::string* line, size_t limit) {
    std::fflush(stdout);
    line->clear();
    int c = std::getc(in);
    // An empty line is ok and gives an empty string; end means that not even a line end was left.
    if (c == EOF) return ReadStatus::end;
    for (; c != EOF && c != '\n'; c = std::getc(in)) {
        if (line->size() < limit) line->push_back(static_cast<char>(c));
    }
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return ReadStatus::ok;
}

void discard_line(FILE* in) {
    int c;
    do {
        c = std::getc(in);
    } while (c != EOF && c != '\n');
}

bool parse_double(const std::string& text, double* value) {
    TextSource src{text};
    return scan_double(src, value) == ReadStatus::ok;
}

long leading_number(const std::string& word) {
    TextSource src{word};
    long v = 0;
    return scan_long(src, &v) == ReadStatus::ok ? v : 0;
}

void answers_ended(const char* question) {
    std::fflush(stdout);
    std::fprintf(stderr, "The answers ended while waiting for: %s\n", trimmed(question).c_str());
    throw AnswersRefused{};
}

void answer_unusable(const char* question) {
    std::fflush(stdout);
    std::fprintf(stderr, "Unusable answer to: %s\n", trimmed(question).c_str());
    throw AnswersRefused{};
}

// Prints nothing, so the caller must have given the reason first.
void refuse_answers() { throw AnswersRefused{}; }

// Returns only on a terminal, so callers put it in a loop that asks again.
void answer_out_of_range(const char* question, const std::string& problem) {
    std::fflush(stdout);
    if (!console_answers_from_terminal()) {
        std::fprintf(stderr, "Unusable answer to: %s (%s)\n", trimmed(question).c_str(),
                     problem.c_str());
        throw AnswersRefused{};
    }
    std::printf("Out of range: %s; try again\n", problem.c_str());
}

void prompt(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

namespace {

// Shared loop of the ask_* questions; read(in, &value) is one of the readers.
template <class T, class Read>
T ask(const char* question, Read read) {
    FILE* in = console_answer_stream();
    const bool tty = console_answers_from_terminal();
    for (;;) {
        if (tty) prompt(question);
        T value{};
        switch (read(in, &value)) {
            case ReadStatus::ok:
                return value;
            case ReadStatus::end:
                answers_ended(question);
            case ReadStatus::bad:
                if (!tty) answer_unusable(question);
                // The offending character is still in the stream; without this the next read would
                // stop at it again.
                discard_line(in);
                break;
        }
    }
}

// A default argument is lost when a function is passed as a value, so this wrapper supplies
// kWordLimit.
ReadStatus read_bounded_word(FILE* in, std::string* word) { return read_word(in, word); }

}  // namespace

double ask_double(const char* question) { return ask<double>(question, read_double); }

long ask_long(const char* question) { return ask<long>(question, read_long); }

// A word read never fails except at the end of the answers.
std::string ask_word(const char* question) { return ask<std::string>(question, read_bounded_word); }

}  // namespace console
