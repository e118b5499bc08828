// The answer stream the output-name questions read from, and the bounded
// word reader they share with the TIFF name question.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "bsb/bsb.h"

namespace {

FILE* answer_stream = nullptr;

}  // namespace

void BSB_set_answer_stream(FILE* answers) { answer_stream = answers; }

FILE* BSB_answer_stream() { return answer_stream; }

bool BSB_is_terminal(FILE* stream) {
    if (!stream) return false;
    const int fd = fileno(stream);
    return fd >= 0 && isatty(fd);
}

bool BSB_read_word(FILE* stream, size_t max_len, std::string* word) {
    if (!stream || max_len == 0) return false;
    int c;
    do {
        c = std::getc(stream);
    } while (c != EOF && std::isspace(c));
    if (c == EOF) return false;
    word->clear();
    while (c != EOF && !std::isspace(c)) {
        word->push_back(static_cast<char>(c));
        if (word->size() == max_len) return true;  // the rest stays for the next read
        c = std::getc(stream);
    }
    if (c != EOF) std::ungetc(c, stream);
    return true;
}
