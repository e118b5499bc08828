// Answers of a terminal or an answer file: whether they come from a
// terminal, and the bounded word reader of the output-name questions.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "console/console.h"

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
