// What a conversion says on standard error, kept for the window's boxes: the
// desktop starts the window without a terminal, where nobody would read it.
#pragma once

#include <string>
#include <thread>

// From construction to finish() (or destruction) everything written to file
// descriptor 2 is kept and still passed on to the standard error it had.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    // Restores standard error; what was written meanwhile.
    std::string finish();

private:
    int saved_ = -1;  // standard error as it was
    int pipe_ = -1;   // the reading end
    std::thread reader_;
    std::string text_;
};

// The lines of captured text a user reads: a line rewritten in place with
// carriage returns (a progress count) is left as its last state, and empty
// lines go.
std::string readable_lines(const std::string& captured);
