// Temporary-then-rename output files, with the temporaries remembered so
// that an interrupted program can remove them, and locked so that a later
// run can tell a killed writer's from a live one's.
#include "output/staged.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "bsb/bsb.h"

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

// This process's temporaries still being written. A look at one of them
// must not open it: closing any descriptor of a file drops the process's
// POSIX locks on it, SQLite's among them.
std::mutex own_mutex;
std::set<std::pair<dev_t, ino_t>> own_files;

bool is_own(const struct stat& st) {
    std::lock_guard<std::mutex> lock(own_mutex);
    return own_files.count({st.st_dev, st.st_ino}) > 0;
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

// Temporaries are ".BASE.PID-N.vorenza-temp", BASE the output's file name cut
// to fit the usual 255-byte limit. Earlier versions wrote ".BASE.PID-N",
// unlocked; such a name is taken for a temporary only beside its own output,
// where it cannot be mistaken for someone's ".notes.2024-05".
constexpr char kTempEnd[] = ".vorenza-temp";
constexpr size_t kBaseRoom = 200;

std::string temp_base(const std::string& name) { return base_of(name).substr(0, kBaseRoom); }

struct TempName {
    std::string base;
    pid_t pid = 0;
    bool current = false;  // this version's form
};

bool all_digits(const std::string& text, size_t from, size_t to) {
    if (from >= to) return false;
    for (size_t i = from; i < to; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

bool parse_temporary(const std::string& entry, TempName* t) {
    if (entry.size() < 5 || entry[0] != '.') return false;
    std::string rest = entry.substr(1);
    const size_t end_len = sizeof kTempEnd - 1;
    t->current = rest.size() > end_len && rest.compare(rest.size() - end_len, end_len, kTempEnd) == 0;
    if (t->current) rest.resize(rest.size() - end_len);
    const size_t dash = rest.rfind('-');
    if (dash == std::string::npos || !all_digits(rest, dash + 1, rest.size())) return false;
    const size_t dot = rest.rfind('.', dash);
    if (dot == std::string::npos || dot == 0 || !all_digits(rest, dot + 1, dash) || dash - dot > 10)
        return false;
    t->base = rest.substr(0, dot);
    t->pid = static_cast<pid_t>(std::atol(rest.c_str() + dot + 1));
    return true;
}

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// Creating a temporary and looking at the others happen under a lock of the
// folder, so that two runs cannot both find an output free and both start
// it. Held for a moment only; a folder whose lock cannot be had in a few
// seconds (or whose file system has none) is used without.
class FolderLock {
public:
    explicit FolderLock(int dir) {
        if (dir < 0) return;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            if (flock(dir, LOCK_EX | LOCK_NB) == 0) {
                dir_ = dir;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) return;
            if (std::chrono::steady_clock::now() > give_up) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~FolderLock() {
        if (dir_ >= 0) flock(dir_, LOCK_UN);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int dir_ = -1;
};

// Which temporaries in the folder a sweep looks at.
struct SweepFilter {
    std::string base;        // the output being written (cut as in the names)
    bool every_base = true;  // else only base's
    pid_t pid = -1;          // only this writer's; -1 any
};

// Removes the temporaries in the folder dir whose writer is gone (their lock
// is free); returns the process writing one of base's, or 0 when none is.
pid_t sweep(int dir, const SweepFilter& filter) {
    const int listing = fcntl(dir, F_DUPFD_CLOEXEC, 0);
    if (listing < 0) return 0;
    DIR* d = fdopendir(listing);
    if (!d) {
        close(listing);
        return 0;
    }
    rewinddir(d);
    pid_t writer = 0;
    while (const dirent* entry = readdir(d)) {
        TempName t;
        if (!parse_temporary(entry->d_name, &t)) continue;
        const bool ours = t.base == filter.base;
        if ((!filter.every_base || !t.current) && !ours) continue;
        if (filter.pid >= 0 && t.pid != filter.pid) continue;
        // Links, FIFOs and the like are never opened, nor are this process's own.
        struct stat seen;
        if (fstatat(dir, entry->d_name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode) ||
            is_own(seen))
            continue;
        Fd file(openat(dir, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat opened;
        if (file.fd < 0 || fstat(file.fd, &opened) != 0 || opened.st_ino != seen.st_ino) continue;
        if (flock(file.fd, LOCK_EX | LOCK_NB) == 0) {
            // Still the file looked at: a writer may have renamed it away and
            // another taken the name since.
            struct stat now;
            if (fstatat(dir, entry->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                now.st_ino == opened.st_ino && now.st_dev == opened.st_dev)
                unlinkat(dir, entry->d_name, 0);
        } else if (errno == EWOULDBLOCK && ours && t.current) {
            writer = t.pid;
        }
    }
    closedir(d);
    return writer;
}

// What a symbolic link given as an output name leads to, when that is not a
// place for a file: "" when the link may be replaced.
std::string link_refusal(const std::string& name) {
    // /dev/stdout and /dev/fd/N are links to this program's descriptors;
    // replacing them would change the system, not write an output.
    std::string at = name;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st;
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        char target[4096];
        const ssize_t n = readlink(at.c_str(), target, sizeof target - 1);
        if (n <= 0) break;
        const std::string next(target, static_cast<size_t>(n));
        at = next[0] == '/' ? next : directory_of(at) + "/" + next;
        if (at.compare(0, 6, "/proc/") == 0)
            return "it is a symbolic link into /proc (a program's descriptor, not a file)";
    }
    struct stat st;
    if (stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return std::string("it is a symbolic link to ") + BSB_file_kind(st.st_mode);
    return "";
}

// The rename reaches the disk with its directory. A file system that cannot
// force a directory (EINVAL) has nothing to force.
int sync_directory(const std::string& dir) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    const int status = fsync(fd) == 0 || errno == EINVAL ? 0 : -1;
    const int saved = errno;
    close(fd);
    errno = saved;
    return status;
}

extern "C" void remove_on_signal(int sig) {
    staged_remove_pending();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace

int StagedFile::fail(const std::string& why) {
    failure_ = why;
    return -1;
}

int StagedFile::create(const std::string& name, OutputNaming naming) {
    discard();
    failure_.clear();
    if (name.empty()) return fail(std::strerror(ENOENT));
    struct stat st;
    bool replaces_file = false;
    if (lstat(name.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            if (naming == OutputNaming::derived)
                return fail("it is a symbolic link (an output named after its chart replaces only "
                            "a regular file)");
            const std::string refusal = link_refusal(name);
            if (!refusal.empty()) return fail(refusal);
        } else if (!S_ISREG(st.st_mode)) {
            return fail(std::string("it is ") + BSB_file_kind(st.st_mode) + ", not a file");
        } else {
            replaces_file = true;
        }
    } else if (errno != ENOENT) {
        return fail(std::strerror(errno));
    }

    const std::string dir_name = directory_of(name);
    Fd dir(open(dir_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A folder that may be written but not read is written without a look
    // at the other temporaries.
    if (dir.fd < 0 && errno != EACCES) return fail(std::strerror(errno));
    const FolderLock folder(dir.fd);
    SweepFilter filter;
    filter.base = temp_base(name);
    if (dir.fd >= 0) {
        if (const pid_t writer = sweep(dir.fd, filter))
            return fail("it is being written by another run (process " + std::to_string(writer) +
                        ")");
    }

    static std::atomic<unsigned> counter{0};
    const std::string stem = dir_name + "/." + filter.base + "." + std::to_string(getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Remembered before it exists: a signal the moment after it is made
        // still finds it.
        temp_ = stem + std::to_string(counter++) + kTempEnd;
        slot_ = remember(temp_.c_str());
        const int fd =
            open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        const int saved = errno;
        // Locked from the start, and still there once locked: without the
        // folder's lock another run could have swept it in between.
        struct stat mine {};
        const bool held = fd >= 0 &&
                          (flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) &&
                          fstat(fd, &mine) == 0 && mine.st_nlink > 0;
        if (!held) {
            if (fd >= 0) close(fd);
            forget(slot_);
            slot_ = -1;
            temp_.clear();
            if (fd >= 0 || saved == EEXIST) continue;
            return fail(std::strerror(saved));
        }
        lock_ = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (lock_ < 0) {
            const std::string why = std::strerror(errno);
            close(fd);
            discard();
            return fail(why);
        }
        dev_ = mine.st_dev;
        ino_ = mine.st_ino;
        {
            std::lock_guard<std::mutex> lock(own_mutex);
            own_files.insert({dev_, ino_});
        }
        if (replaces_file) {
            // The replacement keeps the permissions (and, for root, the owner)
            // of the file it replaces; best effort: a file that cannot keep
            // them is still written.
            const int owned = geteuid() == 0 ? fchown(fd, st.st_uid, st.st_gid) : 0;
            const int moded = fchmod(fd, st.st_mode & 0777);
            (void)owned;
            (void)moded;
        }
        name_ = name;
        return fd;
    }
    return fail(std::strerror(EEXIST));
}

int StagedFile::sync(int fd) const {
    if (temp_.empty()) return 0;
    return fsync(fd);
}

void StagedFile::release() {
    if (lock_ >= 0) {
        {
            std::lock_guard<std::mutex> lock(own_mutex);
            own_files.erase({dev_, ino_});
        }
        close(lock_);
    }
    lock_ = -1;
    dev_ = 0;
    ino_ = 0;
}

int StagedFile::commit() {
    int status = 0;
    int saved = 0;
    if (!temp_.empty()) {
        forget(slot_);
        slot_ = -1;
        // Renaming over the name replaces whatever entry is there, a link
        // included; it never writes into what a link names.
        if (rename(temp_.c_str(), name_.c_str()) != 0) {
            saved = errno;
            unlink(temp_.c_str());
            status = -1;
        } else if (sync_directory(directory_of(name_)) != 0) {
            saved = errno;
            status = -1;
        }
        if (status != 0) failure_ = std::strerror(saved);
    }
    release();
    temp_.clear();
    name_.clear();
    if (status != 0) errno = saved;
    return status;
}

void StagedFile::discard() {
    if (!temp_.empty()) {
        forget(slot_);
        unlink(temp_.c_str());
    }
    release();
    slot_ = -1;
    temp_.clear();
    name_.clear();
}

void StagedFile::take(StagedFile& other) noexcept {
    forget(other.slot_);
    other.slot_ = -1;
    name_ = std::move(other.name_);
    temp_ = std::move(other.temp_);
    failure_ = std::move(other.failure_);
    lock_ = std::exchange(other.lock_, -1);
    dev_ = std::exchange(other.dev_, 0);
    ino_ = std::exchange(other.ino_, 0);
    other.name_.clear();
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
    Fd dir(open(directory_of(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0) return;
    const FolderLock folder(dir.fd);
    SweepFilter filter;
    filter.base = temp_base(name);
    filter.every_base = false;
    filter.pid = pid;
    sweep(dir.fd, filter);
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
