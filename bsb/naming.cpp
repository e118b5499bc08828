// Output file naming: the suffix question, names derived from input names,
// and opening KAP and raw output files with their terminal retries.
#include "bsb/bsb.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <string>

namespace {

// Null until BSB_set_answer_stream is called. Both is_terminal and BSB_read_word accept null, so
// without a stream nothing is prompted and reads fail.
FILE* answer_stream = nullptr;

// The chart being converted; an output name that is this file is refused.
bool guard_set = false;
// Device and inode together identify a file, so another path or a link to the chart is recognised
// too. Both are meaningful only while guard_set is true.
dev_t guard_dev = 0;
ino_t guard_ino = 0;

bool is_terminal(FILE* stream) { return stream && isatty(fileno(stream)); }

// The output file, written under a temporary name until it is finished.
FILE* create_output(BSBhdr* out, const std::string& name) {
    const int fd = out->staged.create(name);
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, "wb");
    if (!file) {
        // When fdopen fails the descriptor still belongs to this function; after success, fclose
        // on the stream closes it.
        close(fd);
        out->staged.discard();
    }
    return file;
}

}  // namespace

void BSB_set_answer_stream(FILE* answers) { answer_stream = answers; }

FILE* BSB_answer_stream() { return answer_stream; }

// Skips leading whitespace, then takes at most max_len characters: with max_len 4, "abcdef" gives
// "abcd" now and "ef" on the next call. If the stream ends before a word starts, the result is
// false and *word is unchanged.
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

// An empty path, or one that stat cannot find, turns the guard off.
void BSB_set_input_guard(const std::string& path) {
    struct stat st;
    guard_set = !path.empty() && stat(path.c_str(), &st) == 0;
    if (guard_set) {
        guard_dev = st.st_dev;
        guard_ino = st.st_ino;
    }
}

bool BSB_is_input_chart(const std::string& name) {
    struct stat st;
    // A name that does not exist yet fails stat, so it cannot be the input.
    if (!guard_set || name.empty() || stat(name.c_str(), &st) != 0) return false;
    return st.st_dev == guard_dev && st.st_ino == guard_ino;
}

// Opening "wb" would truncate the chart still being read.
static bool refuse_input_chart(const std::string& name) {
    if (!BSB_is_input_chart(name)) return false;
    std::fprintf(stderr, "Output file %s is the input chart itself; it will not be overwritten.\n",
                 name.c_str());
    return true;
}

// size counts a terminating null, so 200 allows 199 characters and 1 or less reads nothing.
// Without an answer *suffix keeps its value. The returned pointer is into *suffix and lasts only
// until that string changes.
char* get_output_suffix(std::string* suffix, int size, FILE* answers) {
    if (is_terminal(answers)) {
        std::printf("\nYou are processing multiple input files, please enter a suffix\n");
        std::printf("to append to the files.  Example: a suffix of _merc and an input\n");
        std::printf("file of 11009_1.kap will produce an output file of 11009_1_merc.kap\n\n");
        std::printf("Desired suffix? ");
        std::fflush(stdout);
    }
    std::string word;
    if (size > 1 && BSB_read_word(answers, static_cast<size_t>(size - 1), &word)) *suffix = word;
    return suffix->data();
}

// With suffix _m and a null extension, a/b.kap becomes a/b_m.kap, while v1.2/chart becomes
// v1.2/chart_m. A given extension is appended as it stands, so it must carry its own dot; an empty
// one drops the input's.
int get_outfile_wsuffix(BSBhdr* out, const std::string& input_name, const std::string& suffix,
                        const char* extension) {
    if (!out || input_name.empty() || suffix.empty()) return -1;
    // Only a dot in the last path component starts an extension.
    size_t slash = input_name.rfind('/');
    size_t dot = input_name.rfind('.');
    if (dot != std::string::npos && slash != std::string::npos && dot < slash)
        dot = std::string::npos;
    std::string stem = dot == std::string::npos ? input_name : input_name.substr(0, dot);
    std::string ext;
    if (extension)
        ext = extension;
    else if (dot != std::string::npos)
        ext = input_name.substr(dot);
    out->outname = stem + suffix + ext;
    return 0;
}

// Returns 0 once a file is open, -1 when no name can be read, and 1 when a name fails with no
// terminal to ask again.
int get_BSB_outfile(BSBhdr* out) {
    if (!out) return -1;
    for (;;) {
        if (out->outname.empty()) {
            if (is_terminal(answer_stream)) {
                std::printf("\n Please enter the name of the output file: ");
                std::fflush(stdout);
            }
            std::string name;
            if (!BSB_read_word(answer_stream, 199, &name)) return -1;
            out->outname = name;
            std::fprintf(stderr, "\noutput filename now set to %s\n", name.c_str());
        }
        if (!refuse_input_chart(out->outname)) {
            out->file = create_output(out, out->outname);
            if (out->file) {
                // An empty name makes the next call ask for a new one.
                out->outname.clear();
                return 0;
            }
            std::fprintf(stderr, "Can't open output file %s\n", out->outname.c_str());
        }
        if (!is_terminal(answer_stream)) return 1;
        // Without this the loop would try the same failed name forever.
        out->outname.clear();
    }
}

// Makes a single attempt and, unlike get_BSB_outfile, leaves outname set after success.
int open_BSB_outfile(BSBhdr* out) {
    if (!out) return 1;
    std::fprintf(stderr, "\noutput filename now set to %s\n", out->outname.c_str());
    if (refuse_input_chart(out->outname)) return 1;
    out->file = create_output(out, out->outname);
    if (!out->file) {
        std::fprintf(stderr, "Can't open output file %s\n", out->outname.c_str());
        return 1;
    }
    return 0;
}

int BSB_finish_outfile(BSBhdr* out) {
    if (!out) return -1;
    int status = 0;
    if (out->file) {
        // ferror also catches a write that failed earlier, which a successful flush would not
        // report.
        if (std::fflush(out->file) != 0 || std::ferror(out->file)) status = -1;
        if (std::fclose(out->file) != 0) status = -1;
        out->file = nullptr;
    }
    // The stream is closed first so that all buffered bytes are written before the commit, which
    // is skipped after any error.
    if (status == 0 && out->staged.commit() != 0) status = -1;
    out->staged.discard();
    return status;
}
