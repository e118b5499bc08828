// Temporary-then-rename output files, with the temporaries remembered so
// that an interrupted program can remove them.
#include "output/staged.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <utility>

namespace {

// Temporaries being written; at most a chart's output and its world file at
// once, the rest of the room is slack. A temporary that finds no room is
// still removed by its owner, only not by a signal.
constexpr int kSlots = 8;
std::atomic<const char*> pending[kSlots];

int remember(const char* path) {
    static const bool at_exit = std::atexit(staged_remove_pending) == 0;
    (void)at_exit;
    for (int i = 0; i < kSlots; ++i) {
        const char* expected = nullptr;
        if (pending[i].compare_exchange_strong(expected, path)) return i;
    }
    return -1;
}

void forget(int slot) {
    if (slot >= 0) pending[slot].store(nullptr);
}

std::string directory_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A symbolic link to a file keeps being a link: the file it names is replaced.
std::string replaced_path(const std::string& name) {
    struct stat st;
    if (lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return name;
    char* real = realpath(name.c_str(), nullptr);
    if (!real) return name;
    std::string target(real);
    std::free(real);
    return target;
}

// The rename reaches the disk with its directory. A file system that cannot
// force a directory (EINVAL) has nothing to force.
int sync_directory(const std::string& dir) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    const int status = fsync(fd) == 0 || errno == EINVAL ? 0 : -1;
    close(fd);
    return status;
}

// The temporaries of target written by process pid are named this and a
// number; the room for them within the usual 255-byte name limit.
std::string temporary_stem(const std::string& target, pid_t pid) {
    return directory_of(target) + "/." + base_of(target).substr(0, 200) + "." +
           std::to_string(pid) + "-";
}

extern "C" void remove_on_signal(int sig) {
    staged_remove_pending();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace

int StagedFile::create(const std::string& name) {
    discard();
    struct stat st;
    const bool exists = stat(name.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd >= 0) name_ = name;
        return fd;
    }

    const std::string target = replaced_path(name);
    const std::string stem = temporary_stem(target, getpid());
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Remembered before it exists: a signal the moment after it is made
        // still finds it.
        temp_ = stem + std::to_string(counter++);
        slot_ = remember(temp_.c_str());
        const int fd = open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            const int saved = errno;
            forget(slot_);
            slot_ = -1;
            temp_.clear();
            errno = saved;
            if (errno == EEXIST) continue;
            return -1;
        }
        if (exists) {
            // The replacement keeps the owner and permissions of the file it replaces.
            // (best effort: a file that cannot keep them is still written)
            const int owned = geteuid() == 0 ? fchown(fd, st.st_uid, st.st_gid) : 0;
            const int moded = fchmod(fd, st.st_mode & 07777);
            (void)owned;
            (void)moded;
        }
        name_ = name;
        target_ = target;
        return fd;
    }
    errno = EEXIST;
    return -1;
}

int StagedFile::sync(int fd) const {
    if (temp_.empty()) return 0;
    return fsync(fd);
}

int StagedFile::commit() {
    int status = 0;
    if (!temp_.empty()) {
        forget(slot_);
        slot_ = -1;
        if (rename(temp_.c_str(), target_.c_str()) != 0) {
            const int saved = errno;
            unlink(temp_.c_str());
            errno = saved;
            status = -1;
        } else {
            status = sync_directory(directory_of(target_));
        }
    }
    temp_.clear();
    name_.clear();
    target_.clear();
    return status;
}

void StagedFile::discard() {
    if (!temp_.empty()) {
        forget(slot_);
        unlink(temp_.c_str());
    }
    slot_ = -1;
    temp_.clear();
    name_.clear();
    target_.clear();
}

void StagedFile::take(StagedFile& other) noexcept {
    forget(other.slot_);
    other.slot_ = -1;
    name_ = std::move(other.name_);
    target_ = std::move(other.target_);
    temp_ = std::move(other.temp_);
    other.name_.clear();
    other.target_.clear();
    other.temp_.clear();
    slot_ = temp_.empty() ? -1 : remember(temp_.c_str());
}

void staged_remove_pending() {
    for (std::atomic<const char*>& slot : pending) {
        const char* path = slot.exchange(nullptr);
        if (path) unlink(path);
    }
}

void staged_remove_left_by(const std::string& name, pid_t pid) {
    const std::string stem = temporary_stem(replaced_path(name), pid);
    const std::string dir = directory_of(stem);
    const std::string prefix = base_of(stem);
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (const dirent* entry = readdir(d)) {
        const std::string base = entry->d_name;
        if (base.size() > prefix.size() && base.compare(0, prefix.size(), prefix) == 0 &&
            base.find_first_not_of("0123456789", prefix.size()) == std::string::npos)
            unlink((dir + "/" + base).c_str());
    }
    closedir(d);
}

void staged_install_signal_cleanup() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction act {};
        act.sa_handler = remove_on_signal;
        sigemptyset(&act.sa_mask);
        sigaction(sig, &act, nullptr);
    }
}
