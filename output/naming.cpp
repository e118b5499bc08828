// Output file naming: names derived from input names, and opening KAP and
// raw output files.
#include "output/naming.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "gctp/text.h"
#include "reproject/context.h"

namespace {

// The output file, written under a temporary name until it is finished;
// false after the line that says why it cannot be.
bool create_output(OutputFile* out, const Context& context) {
    // create() gives a descriptor for the staged file, or a negative value with the reason left in
    // failure(); that reason ends up in the error line.
    const int fd = out->staged.create(out->name, out->naming);
    if (fd < 0) {
        report_unopened_output(out->name, out->staged.failure(), context);
        return false;
    }
    out->stream = fdopen(fd, "wb");
    if (!out->stream) {
        // The reason is copied before close() and discard(), because either may change errno.
        const std::string why = std::strerror(errno);
        // Without a stream nothing else owns the descriptor, so it is closed here; after a
        // successful fdopen() the later fclose() closes it.
        close(fd);
        out->staged.discard();
        report_unopened_output(out->name, why, context);
    }
    return out->stream != nullptr;
}

// A name up to its extension, and the extension; only a dot in the last path
// component starts one.
void split_extension(const std::string& name, std::string* stem, std::string* ext) {
    const size_t slash = name.rfind('/');
    // The last dot counts: "a.b.kap" gives "a.b" and ".kap", while in "v1.2/harbour" the dot lies
    // before the slash and the extension is empty.
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && slash != std::string::npos && dot < slash)
        dot = std::string::npos;
    *stem = dot == std::string::npos ? name : name.substr(0, dot);
    *ext = dot == std::string::npos ? "" : name.substr(dot);
}

}  // namespace

// After BSB_finish_outfile() the stream is already null, so this only repeats the discard.
OutputFile::~OutputFile() { BSB_abandon_outfile(this); }

void report_unopened_output(const std::string& name, const std::string& reason,
                            const Context& context) {
    context.error("Can't open output file %s: %s", shown_name(name).c_str(), reason.c_str());
}

bool BSB_is_input_chart(const std::string& name, const std::string& input) {
    struct stat chart, st;
    // A name that does not exist yet fails stat() and so cannot be the input; a plain new output
    // passes here.
    if (input.empty() || name.empty() || stat(input.c_str(), &chart) != 0 ||
        stat(name.c_str(), &st) != 0)
        return false;
    // stat() follows symbolic links, so a link to the chart or another spelling of its path is
    // recognised too.
    return st.st_dev == chart.st_dev && st.st_ino == chart.st_ino;
}

// Opening for writing would truncate the chart still being read.
bool refuse_input_chart(const std::string& name, const std::string& input,
                        const Context& context) {
    if (!BSB_is_input_chart(name, input)) return false;
    context.error("Output file %s is the input chart itself; it will not be overwritten.",
                  shown_name(name).c_str());
    return true;
}

int get_outfile_wsuffix(std::string* name, const std::string& input_name,
                        const std::string& suffix, const char* extension) {
    if (!name || input_name.empty() || suffix.empty()) return -1;
    std::string stem, ext;
    // With "maps/a.kap" and suffix "_x", a null extension gives "maps/a_x.kap" and ".tif" gives
    // "maps/a_x.tif".
    split_extension(input_name, &stem, &ext);
    *name = stem + suffix + (extension ? extension : ext);
    return 0;
}

std::string get_outfile_in_dir(const std::string& dir, const std::string& input_name,
                               const char* extension) {
    std::string stem, ext;
    // Without a slash rfind() returns npos, and adding 1 wraps to 0, which keeps the whole name. A
    // name such as ".kap" has an empty stem and yields "".
    split_extension(input_name.substr(input_name.rfind('/') + 1), &stem, &ext);
    if (stem.empty() || dir.empty()) return "";
    return dir + (dir.back() == '/' ? "" : "/") + stem + (extension ? extension : "");
}

int open_BSB_outfile(OutputFile* out, const std::string& input, const Context& context) {
    if (!out) return 1;
    // The refusal comes first, so nothing is created when the output would be the input.
    if (refuse_input_chart(out->name, input, context) || !create_output(out, context)) return 1;
    return 0;
}

int BSB_finish_outfile(OutputFile* out) {
    if (!out) return -1;
    int status = 0;
    if (out->stream) {
        // The stdio buffer must reach the descriptor before sync() can force it to the disk;
        // ferror() also catches writes that failed earlier.
        if (std::fflush(out->stream) != 0 || std::ferror(out->stream) ||
            out->staged.sync(fileno(out->stream)) != 0)
            status = -1;
        // The stream is closed even after a failure, and fclose() can itself report a late write
        // error.
        if (std::fclose(out->stream) != 0) status = -1;
        out->stream = nullptr;
    }
    // Only a fully written and closed file gets its final name; a failure above skips the commit.
    if (status == 0 && out->staged.commit() != 0) status = -1;
    out->staged.discard();
    return status;
}

void BSB_abandon_outfile(OutputFile* out) {
    if (out->stream) std::fclose(out->stream);
    out->stream = nullptr;
    out->staged.discard();
}
