// Opening a chart file for reading: only a regular file is a chart. The file
// is opened without waiting (a FIFO with no writer would block an ordinary
// open for ever) and its kind taken from the open descriptor, so nothing can
// be swapped in between the look and the read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "bsb/bsb.h"

const char* BSB_file_kind(unsigned mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "a special file";
}

FILE* BSB_open_chart_file(const std::string& path, std::string* why) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (why) *why = std::strerror(errno);
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        if (why) *why = std::strerror(errno);
        close(fd);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        if (why) *why = std::string("it is ") + BSB_file_kind(st.st_mode) + ", not a chart file";
        close(fd);
        return nullptr;
    }
    // Reads of a regular file never wait; blocking mode only restores the
    // usual stdio behaviour.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE* file = fdopen(fd, "rb");
    if (!file) {
        if (why) *why = std::strerror(errno);
        close(fd);
    }
    return file;
}
