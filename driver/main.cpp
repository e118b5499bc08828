// The command-line program. The window lives in a program of its own
// (vorenza-window, beside this one or in the library directory), started in
// place of this one when no argument is given: a command-line run does not
// load the window's libraries at all.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver/driver.h"

namespace {

std::string own_directory() {
    std::vector<char> path(4096);
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0) return "";
    std::string exe(path.data(), static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? "" : exe.substr(0, slash);
}

int start_window(ReprojJob*, int, char** argv) {
    const std::string dir = own_directory();
    if (!dir.empty()) {
        // The build tree keeps both programs side by side; an installation
        // keeps the window under the library directory.
        for (const std::string& candidate :
             {dir + "/vorenza-window", dir + "/" VORENZA_WINDOW_FROM_BINDIR}) {
            if (access(candidate.c_str(), X_OK) == 0) {
                execv(candidate.c_str(), argv);
                std::perror(candidate.c_str());
            }
        }
    }
    std::fprintf(stderr, "%s: the window program (vorenza-window) is not installed; for the command "
                 "line see vorenza -h\n", argv[0]);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    set_window_entry(start_window);
    return vorenza_main(argc, argv);
}
