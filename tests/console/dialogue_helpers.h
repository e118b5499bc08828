// Running the console dialogue in tests: answers from an in-memory file, or
// typed on a pseudo-terminal by the test while a child process answers.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "console/console.h"
#include "driver/job.h"

namespace ct {

// A temporary file holding the answers, read from the start.
class AnswerFile {
public:
    explicit AnswerFile(const std::string& text);
    ~AnswerFile();
    AnswerFile(const AnswerFile&) = delete;
    AnswerFile& operator=(const AnswerFile&) = delete;
    FILE* get() const { return file_; }

private:
    FILE* file_;
};

// Runs the dialogue with these answers; the answer stream is reset afterwards.
std::unique_ptr<ProjInfo> run_answers(const std::string& answers, int angle_mode = 0,
                                      DialogueStatus* status = nullptr);

// One line per field, for comparing a child's result in the parent.
std::string describe(const ProjInfo* p);

struct PtyRun {
    int status = -1;     // exit status of the child; -1 when it did not exit
    std::string screen;  // everything the child wrote on the terminal
    std::string err;     // its standard error
    std::string result;  // what body returned
};

// Forks a child whose standard input and output are the slave side of a new
// pseudo-terminal (no echo, no output translation) and runs body there; the
// parent types `typed` and collects the screen. The child ends with status 0
// after body returns.
PtyRun run_on_pty(const std::function<std::string()>& body, const std::string& typed);

// The dialogue with the terminal as answer stream, its result described
// ("refused\n" when it refused the answers).
PtyRun run_dialogue_on_pty(const std::string& typed, int angle_mode = 0);

int count(const std::string& text, const std::string& what);

}  // namespace ct
