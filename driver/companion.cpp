// The programs that come with vorenza and run in its place or for it.
#include <unistd.h>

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

}  // namespace

std::string companion_program(const char* name) {
    return companion_program_in(own_directory(), name, VORENZA_LIBEXEC_FROM_BINDIR);
}

std::string companion_program_in(const std::string& dir, const char* name,
                                 const std::string& libexec_from_dir) {
    if (dir.empty()) return "";
    // The build tree keeps them beside vorenza; an installation under the
    // library directory.
    for (const std::string& candidate :
         {dir + "/" + name, dir + "/" + libexec_from_dir + "/" + name}) {
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}
