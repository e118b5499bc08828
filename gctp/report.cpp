// The engine's words as text: each function of the parameter report writes
// its lines to the messages its caller gives, and the older entry points'
// printer writes errors and reports to the terminal, a file, both or
// neither. The one place where the engine prints.
#include <cstdio>
#include <cstring>
#include <string>

#include "gctp/gctp_internal.h"
#include "gctp/legacy.h"
#include "gctp/projections.h"
#include "gctp/text.h"

namespace {

constexpr size_t kMaxFileName = 255;

// Keeps at most the first kMaxFileName bytes of src, which must not be null; set_modes checks that
// before it calls.
void set_name(std::string& dst, const char* src) {
    dst.assign(src, strnlen(src, kMaxFileName));
}

// Opens and closes the file for each piece of text, so earlier content stays and no handle is held
// between calls. If the file cannot be opened, the text is dropped and the caller is not told.
void append(const std::string& name, std::string_view text) {
    if (FILE* fp = std::fopen(name.c_str(), "a")) {
        std::fwrite(text.data(), 1, text.size(), fp);
        std::fclose(fp);
    }
}

// A null m means no report. The report functions ask this first, which also spares them the
// formatting.
bool reporting(engine::Messages* m) { return m && m->wants_report(); }

// One report function's text; the file gets its own wording where the two differ.
void emit(engine::Messages* m, const std::string& term, const std::string& file) {
    // m is dereferenced here, so callers must have passed reporting(m).
    m->report(term, file);
}

void emit(engine::Messages* m, const std::string& text) { emit(m, text, text); }

// Only the grid's lines, on standard error.
class StandardError final : public engine::Messages {
public:
    void failure(std::string_view, std::string_view) override {}
    void grid_failure(std::string_view line) override {
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
};

}  // namespace

// Codes for errors (ipr) and reports (jpr): 0 terminal, 1 file, 2 both, anything else neither.
// Returns 0, or 6 when a file is asked for without a name. The error half must come first, because
// the report half may call failure(), which goes by the error flags.
long LegacyPrinter::set_modes(long ipr, long jpr, const char* efile, const char* pfile) {
    // The program's own calls: neither printed, nothing to look at.
    if ((ipr < 0 || ipr > 2) && (jpr < 0 || jpr > 2)) {
        err_terminal_ = err_file_ = parm_terminal_ = parm_file_ = false;
        return 0;
    }
    // A null pointer and an empty string both count as no name.
    const bool have_efile = efile && efile[0];
    const bool have_pfile = pfile && pfile[0];

    if (ipr == 0) {
        err_terminal_ = true;
        err_file_ = false;
    } else if (ipr == 1) {
        err_terminal_ = false;
        if (!have_efile) return 6;
        err_file_ = true;
        set_name(err_name_, efile);
    } else if (ipr == 2) {
        err_terminal_ = true;
        if (!have_efile) {
            // Switched off before failure() is called, so the message goes to the terminal alone
            // and not to a file named by an earlier call.
            err_file_ = false;
            failure("report-file", "Output file name not specified");
            return 6;
        }
        err_file_ = true;
        set_name(err_name_, efile);
    } else {
        err_terminal_ = false;
        err_file_ = false;
    }

    if (jpr == 0) {
        parm_terminal_ = true;
        parm_file_ = false;
    } else if (jpr == 1) {
        parm_terminal_ = false;
        if (!have_pfile) return 6;
        parm_file_ = true;
        set_name(parm_name_, pfile);
    } else if (jpr == 2) {
        parm_terminal_ = true;
        if (!have_pfile) {
            parm_file_ = false;
            // This goes wherever the error half has just directed errors; with ipr outside 0 to 2
            // nothing is printed and the 6 is the only sign.
            failure("report-file", "Output file name not specified");
            return 6;
        }
        parm_file_ = true;
        set_name(parm_name_, pfile);
    } else {
        parm_terminal_ = false;
        parm_file_ = false;
    }
    return 0;
}

// Builds one line for both outputs, such as "[report-file] Output file name not specified", and
// adds the newline itself.
void LegacyPrinter::failure(std::string_view tag, std::string_view text) {
    if (!err_terminal_ && !err_file_) return;
    std::string line = "[";
    line += tag;
    line += "] ";
    line += text;
    line += '\n';
    if (err_terminal_) std::fputs(line.c_str(), stdout);
    if (err_file_) append(err_name_, line);
}

// Ignores the modes set by set_modes and adds no newline, so the line must bring its own.
void LegacyPrinter::grid_failure(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// Each output has its own wording of the same report; with mode 2 both are written.
void LegacyPrinter::report(std::string_view terminal, std::string_view file) {
    if (parm_terminal_) std::fwrite(terminal.data(), 1, terminal.size(), stdout);
    if (parm_file_) append(parm_name_, file);
}

// One object shared by all callers, created on the first call and living until the program ends;
// callers must not delete it.
engine::Messages* gctp_stderr_messages() {
    static StandardError standard_error;
    return &standard_error;
}

void ptitle(engine::Messages* m, const char* name) {
    if (reporting(m)) emit(m, text_printf("\n%s PROJECTION PARAMETERS:\n\n", name));
}

// The row is looked up before m is tested, so code must have a row even when no report is wanted.
void report_title(engine::Messages* m, long code) { ptitle(m, gctp_projection(code)->report); }

void radius(engine::Messages* m, double r) {
    if (reporting(m)) emit(m, text_printf("   Radius of Sphere:     %f meters\n", r));
}

// Both lines are joined into one text, so a report file is opened once for the pair.
void radius2(engine::Messages* m, double a, double b) {
    if (reporting(m))
        emit(m, text_printf("   Semi-Major Axis of Ellipsoid:     %f meters\n", a) +
                    text_printf("   Semi-Minor Axis of Ellipsoid:     %f meters\n", b));
}

// Takes radians and prints degrees, like the other angle lines: -pi/2 appears as -90.000000.
void cenlon(engine::Messages* m, double lon) {
    if (reporting(m))
        emit(m, text_printf("   Longitude of Center:     %f degrees\n", lon * GCTP_R2D));
}

void cenlonmer(engine::Messages* m, double lon) {
    if (reporting(m))
        emit(m, text_printf("   Longitude of Central Meridian:     %f degrees\n", lon * GCTP_R2D));
}

// The terminal line has two spaces after "Latitude" and the file line one, hence the two texts.
void cenlat(engine::Messages* m, double lat) {
    if (reporting(m))
        emit(m, text_printf("   Latitude  of Center:     %f degrees\n", lat * GCTP_R2D),
             text_printf("   Latitude of Center:     %f degrees\n", lat * GCTP_R2D));
}

// Here the double space is in the file's line, the reverse of cenlat.
void origin(engine::Messages* m, double lat) {
    if (reporting(m))
        emit(m, text_printf("   Latitude of Origin:     %f degrees\n", lat * GCTP_R2D),
             text_printf("   Latitude  of Origin:     %f degrees\n", lat * GCTP_R2D));
}

void stanparl(engine::Messages* m, double lat1, double lat2) {
    if (reporting(m))
        emit(m, text_printf("   1st Standard Parallel:     %f degrees\n", lat1 * GCTP_R2D) +
                    text_printf("   2nd Standard Parallel:     %f degrees\n", lat2 * GCTP_R2D));
}

void stparl1(engine::Messages* m, double lat) {
    if (reporting(m))
        emit(m, text_printf("   Standard Parallel:     %f degrees\n", lat * GCTP_R2D));
}

void offsetp(engine::Messages* m, double fe, double fn) {
    if (reporting(m))
        emit(m, text_printf("   False Easting:      %f meters \n", fe) +
                    text_printf("   False Northing:     %f meters \n", fn));
}

// The label brings its own colon and padding: "Landsat Ratio:    " with 0.5201613 prints three
// spaces, the label, one more space and 0.520161.
void genrpt(engine::Messages* m, double value, const char* label) {
    if (reporting(m)) emit(m, text_printf("   %s %f\n", label, value));
}

// For whole numbers, so that path 15 prints as 15 and not 15.000000.
void genrpt_long(engine::Messages* m, long value, const char* label) {
    if (reporting(m)) emit(m, text_printf("   %s %ld\n", label, value));
}

void pblank(engine::Messages* m) {
    if (reporting(m)) emit(m, "\n");
}

// Writes straight to standard output, whatever the print modes, in two columns: an even i ends
// with a bar, an odd one with a newline. Names are cut to 31 characters in a field of 32, which
// keeps the bars aligned.
void list_specials() {
    for (int i = 0; i < GCTP_NUM_SPECIALS; ++i) {
        std::printf("%03d %-32.31s", i, gctp_special(i)->name);
        std::fputs(i % 2 != 0 ? "\n" : " | ", stdout);
    }
}

void listspecials_() { list_specials(); }
