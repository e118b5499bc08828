// Sends the engine's error messages (and optionally its parameter report)
// to files in a temporary directory for the life of the object; silent again
// afterwards.
#pragma once

#include <string>

#include "gctp/gctp.h"
#include "support/test_support.h"

class ReportCapture {
public:
    explicit ReportCapture(bool with_report = false)
        : errors_(dir_.file("errors.txt")), report_(dir_.file("report.txt")),
          jpr_(with_report ? 1 : 4) {
        init_gctp(1, jpr_, errors_.c_str(), report_.c_str());
    }
    ~ReportCapture() { init_gctp(3, 4, "", ""); }
    ReportCapture(const ReportCapture&) = delete;
    ReportCapture& operator=(const ReportCapture&) = delete;

    // Print modes to hand to gctp_new so that it keeps these files.
    long ipr() const { return 1; }
    long jpr() const { return jpr_; }
    const char* efile() const { return errors_.c_str(); }
    const char* pfile() const { return report_.c_str(); }

    std::string errors() const { return vt::file_exists(errors_) ? vt::read_file(errors_) : ""; }
    std::string report() const { return vt::file_exists(report_) ? vt::read_file(report_) : ""; }

private:
    vt::TempDir dir_;
    std::string errors_;
    std::string report_;
    long jpr_;
};
