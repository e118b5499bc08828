// What the engine's older entry points keep for the process (legacy.cpp):
// the print modes of init_gctp, through which their errors and parameter
// reports are printed (report.cpp). Only gctp/ includes it.
#pragma once

#include <string>
#include <string_view>

#include "gctp/engine.h"

// Errors ("[tag] text") and the parameter report to the terminal (standard
// output), appended to a file, both or neither, as init_gctp's modes say;
// the integerized sinusoidal grid's lines always to standard error.
class LegacyPrinter final : public engine::Messages {
public:
    // init_gctp: the error mode settled completely before the report mode;
    // 0, or 6 for a mode that needs a file name without one.
    long set_modes(long ipr, long jpr, const char* efile, const char* pfile);

    void failure(std::string_view tag, std::string_view text) override;
    void grid_failure(std::string_view line) override;
    bool wants_report() const override { return parm_terminal_ || parm_file_; }
    void report(std::string_view terminal, std::string_view file) override;

private:
    bool err_terminal_ = false, err_file_ = false;
    std::string err_name_;
    bool parm_terminal_ = false, parm_file_ = false;
    std::string parm_name_;
};
