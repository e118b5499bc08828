// Helpers shared by the test programs: temporary directories, running the
// built programs, reading files.
#pragma once

#include <string>
#include <vector>

namespace vt {

// A fresh directory removed with its contents when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct RunResult {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
    bool timed_out = false;  // killed at the time limit
};

// Runs argv[0] with the arguments, feeding stdin_text on standard input.
// With a time limit (seconds, 0 for none) a program still running then is
// killed, so that a test of something that could hang fails instead.
RunResult run_program(const std::vector<std::string>& argv, const std::string& stdin_text = "",
                      const std::string& cwd = "", int time_limit = 0);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);

std::string vorenza_bin();
std::string tool_bin(const std::string& name);  // a program built from tools/
std::string shared_dir();
std::string source_dir();

}  // namespace vt
