// Output file naming: the suffix question, names derived from input names,
// and opening KAP and raw output files with their terminal retries.
#include "output/naming.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "bsb/bsb.h"
#include "gctp/text.h"

namespace {

// The chart being converted; an output name that is this file is refused.
bool guard_set = false;
dev_t guard_dev = 0;
ino_t guard_ino = 0;

// The output file, written under a temporary name until it is finished;
// false after the message that says why it cannot be.
bool create_output(OutputFile* out) {
    const int fd = out->staged.create(out->name, out->naming);
    if (fd < 0) {
        report_unopened_output(out->name, out->staged.failure());
        return false;
    }
    out->stream = fdopen(fd, "wb");
    if (!out->stream) {
        const std::string why = std::strerror(errno);
        close(fd);
        out->staged.discard();
        report_unopened_output(out->name, why);
    }
    return out->stream != nullptr;
}

}  // namespace

OutputFile::~OutputFile() { BSB_abandon_outfile(this); }

void report_unopened_output(const std::string& name, const std::string& reason) {
    std::fprintf(stderr, "Can't open output file %s: %s\n", shown_name(name).c_str(), reason.c_str());
}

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
    if (!guard_set || name.empty() || stat(name.c_str(), &st) != 0) return false;
    return st.st_dev == guard_dev && st.st_ino == guard_ino;
}

// Opening for writing would truncate the chart still being read.
bool refuse_input_chart(const std::string& name) {
    if (!BSB_is_input_chart(name)) return false;
    std::fprintf(stderr, "Output file %s is the input chart itself; it will not be overwritten.\n",
                 shown_name(name).c_str());
    return true;
}

char* get_output_suffix(std::string* suffix, int size, FILE* answers) {
    if (BSB_is_terminal(answers)) {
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

namespace {

// A name up to its extension, and the extension; only a dot in the last path
// component starts one.
void split_extension(const std::string& name, std::string* stem, std::string* ext) {
    const size_t slash = name.rfind('/');
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && slash != std::string::npos && dot < slash)
        dot = std::string::npos;
    *stem = dot == std::string::npos ? name : name.substr(0, dot);
    *ext = dot == std::string::npos ? "" : name.substr(dot);
}

}  // namespace

int get_outfile_wsuffix(std::string* name, const std::string& input_name,
                        const std::string& suffix, const char* extension) {
    if (!name || input_name.empty() || suffix.empty()) return -1;
    std::string stem, ext;
    split_extension(input_name, &stem, &ext);
    *name = stem + suffix + (extension ? extension : ext);
    return 0;
}

std::string get_outfile_in_dir(const std::string& dir, const std::string& input_name,
                               const char* extension) {
    std::string stem, ext;
    split_extension(input_name.substr(input_name.rfind('/') + 1), &stem, &ext);
    if (stem.empty() || dir.empty()) return "";
    return dir + (dir.back() == '/' ? "" : "/") + stem + (extension ? extension : "");
}

int get_BSB_outfile(OutputFile* out) {
    if (!out) return -1;
    FILE* answers = BSB_answer_stream();
    for (;;) {
        if (out->name.empty()) {
            if (BSB_is_terminal(answers)) {
                std::printf("\n Please enter the name of the output file: ");
                std::fflush(stdout);
            }
            std::string name;
            if (!BSB_read_word(answers, 199, &name)) return -1;
            out->name = name;
            out->naming = OutputNaming::given;
            note_printf("\noutput filename now set to %s\n", shown_name(name).c_str());
        }
        if (!refuse_input_chart(out->name) && create_output(out)) return 0;
        if (!BSB_is_terminal(answers)) return 1;
        out->name.clear();
    }
}

int open_BSB_outfile(OutputFile* out) {
    if (!out) return 1;
    note_printf("\noutput filename now set to %s\n", shown_name(out->name).c_str());
    if (refuse_input_chart(out->name) || !create_output(out)) return 1;
    return 0;
}

int BSB_finish_outfile(OutputFile* out) {
    if (!out) return -1;
    int status = 0;
    if (out->stream) {
        if (std::fflush(out->stream) != 0 || std::ferror(out->stream) ||
            out->staged.sync(fileno(out->stream)) != 0)
            status = -1;
        if (std::fclose(out->stream) != 0) status = -1;
        out->stream = nullptr;
    }
    if (status == 0 && out->staged.commit() != 0) status = -1;
    out->staged.discard();
    return status;
}

void BSB_abandon_outfile(OutputFile* out) {
    if (out->stream) std::fclose(out->stream);
    out->stream = nullptr;
    out->staged.discard();
}
