// Error messages and the parameter report, each to the terminal, a file,
// both or neither as the caller's print modes say.
#include <cstdio>
#include <cstring>
#include <string>

#include "gctp/gctp_internal.h"
#include "gctp/projections.h"
#include "gctp/text.h"

namespace {

constexpr size_t kMaxFileName = 255;

// With the defaults all false, a thread that has not called init_gctp writes neither errors nor
// reports.
struct ReportSwitches {
    bool err_terminal = false;
    bool err_file = false;
    std::string err_name;
    bool parm_terminal = false;
    bool parm_file = false;
    std::string parm_name;
    // The last opened files; every writer closes its file again at once.
    FILE* err_fp = nullptr;
    FILE* parm_fp = nullptr;
};
thread_local ReportSwitches g_report;

// Copies at most 255 bytes, cutting a longer name; strnlen stops there, so it does not read on in
// search of a terminator. The caller's buffer is not needed afterwards.
void set_name(std::string& dst, const char* src) {
    dst.assign(src, strnlen(src, kMaxFileName));
}

// The report functions ask this first, so no text is formatted when the report is off.
bool reporting() { return g_report.parm_terminal || g_report.parm_file; }

// One report function's text; the file gets its own wording where the two differ.
void emit(const std::string& term, const std::string& file) {
    if (g_report.parm_terminal) std::fputs(term.c_str(), stdout);
    if (g_report.parm_file) {
        // Append mode keeps what earlier calls wrote, since the file is reopened for each piece of
        // text. If it cannot be opened the text is dropped and the projection setup carries on.
        g_report.parm_fp = std::fopen(g_report.parm_name.c_str(), "a");
        if (g_report.parm_fp) {
            std::fputs(file.c_str(), g_report.parm_fp);
            std::fclose(g_report.parm_fp);
            // Cleared so that close_file does not close the same handle again.
            g_report.parm_fp = nullptr;
        }
    }
}

void emit(const std::string& text) { emit(text, text); }

}  // namespace

// Both modes read alike: 0 is terminal, 1 file, 2 both, and other values neither. The result is 6
// when a file is wanted without a name, else 0. Switches set before such a return stay set.
long init_gctp(long ipr, long jpr, const char* efile, const char* pfile) {
    bool have_efile = efile && efile[0];
    bool have_pfile = pfile && pfile[0];

    // The error mode is settled completely before the report mode is looked at.
    if (ipr == 0) {
        g_report.err_terminal = true;
        g_report.err_file = false;
    } else if (ipr == 1) {
        g_report.err_terminal = false;
        // Returns with err_file and err_name as an earlier call left them, and without looking at
        // jpr; mode 2 below turns the file off instead.
        if (!have_efile) return 6;
        g_report.err_file = true;
        set_name(g_report.err_name, efile);
    } else if (ipr == 2) {
        g_report.err_terminal = true;
        if (!have_efile) {
            // Must precede p_error, which would otherwise also append this message to the file of
            // an earlier call.
            g_report.err_file = false;
            p_error("Output file name not specified", "report-file");
            return 6;
        }
        g_report.err_file = true;
        set_name(g_report.err_name, efile);
    } else {
        g_report.err_terminal = false;
        g_report.err_file = false;
    }

    if (jpr == 0) {
        g_report.parm_terminal = true;
        g_report.parm_file = false;
    } else if (jpr == 1) {
        g_report.parm_terminal = false;
        if (!have_pfile) return 6;
        g_report.parm_file = true;
        set_name(g_report.parm_name, pfile);
    } else if (jpr == 2) {
        g_report.parm_terminal = true;
        if (!have_pfile) {
            g_report.parm_file = false;
            // Goes wherever the error mode settled above sends it: with ipr 0 to the terminal,
            // with ipr 3 nowhere.
            p_error("Output file name not specified", "report-file");
            return 6;
        }
        g_report.parm_file = true;
        set_name(g_report.parm_name, pfile);
    } else {
        g_report.parm_terminal = false;
        g_report.parm_file = false;
    }
    return 0;
}

// Covers the calling thread's handles only. The writers clear theirs after closing, so there is
// normally nothing left to do here.
void close_file() {
    if (g_report.err_fp) {
        std::fclose(g_report.err_fp);
        g_report.err_fp = nullptr;
    }
    if (g_report.parm_fp) {
        std::fclose(g_report.parm_fp);
        g_report.parm_fp = nullptr;
    }
}

// Follows the error switches alone, whatever the report mode. The arguments "Input data error" and
// "sinusoidal-inverse" give "[sinusoidal-inverse] Input data error".
void p_error(const char* what, const char* where) {
    if (g_report.err_terminal) std::printf("[%s] %s\n", where, what);
    if (g_report.err_file) {
        g_report.err_fp = std::fopen(g_report.err_name.c_str(), "a");
        if (g_report.err_fp) {
            std::fprintf(g_report.err_fp, "[%s] %s\n", where, what);
            std::fclose(g_report.err_fp);
            g_report.err_fp = nullptr;
        }
    }
}

void ptitle(const char* name) {
    if (reporting()) emit(text_printf("\n%s PROJECTION PARAMETERS:\n\n", name));
}

// The code must have a row in the catalogue: the row is read before ptitle checks whether
// reporting is on.
void report_title(long code) { ptitle(gctp_projection(code)->report); }

void radius(double r) {
    if (reporting()) emit(text_printf("   Radius of Sphere:     %f meters\n", r));
}

// Both lines are joined into one emit call, so the file is opened once and they stay together.
void radius2(double a, double b) {
    if (reporting())
        emit(text_printf("   Semi-Major Axis of Ellipsoid:     %f meters\n", a) +
             text_printf("   Semi-Minor Axis of Ellipsoid:     %f meters\n", b));
}

// Angles arrive in radians here and in the functions below, and are converted only for printing:
// -1.5707963 appears as -90.000000.
void cenlon(double lon) {
    if (reporting()) emit(text_printf("   Longitude of Center:     %f degrees\n", lon * GCTP_R2D));
}

void cenlonmer(double lon) {
    if (reporting())
        emit(text_printf("   Longitude of Central Meridian:     %f degrees\n", lon * GCTP_R2D));
}

// Terminal and file wording differ by one space after "Latitude"; origin has the two the other way
// round.
void cenlat(double lat) {
    if (reporting())
        emit(text_printf("   Latitude  of Center:     %f degrees\n", lat * GCTP_R2D),
             text_printf("   Latitude of Center:     %f degrees\n", lat * GCTP_R2D));
}

void origin(double lat) {
    if (reporting())
        emit(text_printf("   Latitude of Origin:     %f degrees\n", lat * GCTP_R2D),
             text_printf("   Latitude  of Origin:     %f degrees\n", lat * GCTP_R2D));
}

void stanparl(double lat1, double lat2) {
    if (reporting())
        emit(text_printf("   1st Standard Parallel:     %f degrees\n", lat1 * GCTP_R2D) +
             text_printf("   2nd Standard Parallel:     %f degrees\n", lat2 * GCTP_R2D));
}

void stparl1(double lat) {
    if (reporting()) emit(text_printf("   Standard Parallel:     %f degrees\n", lat * GCTP_R2D));
}

void offsetp(double fe, double fn) {
    if (reporting())
        emit(text_printf("   False Easting:      %f meters \n", fe) +
             text_printf("   False Northing:     %f meters \n", fn));
}

void genrpt(double value, const char* label) {
    if (reporting()) emit(text_printf("   %s %f\n", label, value));
}

// Keeps whole numbers free of decimals: 15 prints as 15, where genrpt would print 15.000000.
void genrpt_long(long value, const char* label) {
    if (reporting()) emit(text_printf("   %s %ld\n", label, value));
}

void pblank() {
    if (reporting()) emit("\n");
}
