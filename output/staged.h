// Output files written under a temporary name in the directory of their final
// name and renamed over it only once complete and on the disk: a failed
// conversion leaves neither a half-written file nor a damaged earlier one, and
// neither does a power cut after a finished one.
#pragma once

#include <sys/types.h>

#include <string>

class StagedFile {
public:
    StagedFile() = default;
    ~StagedFile() { discard(); }
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    StagedFile(StagedFile&& other) noexcept { take(other); }
    StagedFile& operator=(StagedFile&& other) noexcept {
        if (this != &other) {
            discard();
            take(other);
        }
        return *this;
    }

    // A descriptor open for writing what is to become name, or -1 with errno
    // set. An existing name that is not a regular file (a device, a pipe) is
    // opened itself and never replaced.
    int create(const std::string& name);
    // Forces what was written through fd, the temporary's descriptor, to the
    // disk; to be called once the last byte is written, before fd is closed.
    // 0, or -1 with errno set. Nothing to do for a direct file.
    int sync(int fd) const;
    // Renames the finished temporary over the final name and forces the
    // rename to the disk; 0, or -1: the temporary is removed when the rename
    // failed, the file stays under its name when only the directory could not
    // be forced. Nothing to do for a direct file.
    int commit();
    // Removes an uncommitted temporary.
    void discard();

    bool active() const { return !name_.empty(); }
    const std::string& name() const { return name_; }
    // Where the bytes go until commit: the temporary, or the name itself
    // when it is written directly. For writers that open files by path.
    const std::string& path() const { return temp_.empty() ? name_ : temp_; }

private:
    void take(StagedFile& other) noexcept;

    std::string name_;    // the final name as given
    std::string target_;  // what the temporary replaces (a link's target)
    std::string temp_;    // empty when the final name is written directly
    int slot_ = -1;
};

// Removes the temporaries for name that process pid left when it ended
// before removing them itself (killed, or crashed).
void staged_remove_left_by(const std::string& name, pid_t pid);
// Removes every temporary still pending; safe inside a signal handler.
void staged_remove_pending();
// Makes SIGINT, SIGTERM and SIGHUP remove pending temporaries before the
// program ends as the signal would have ended it.
void staged_install_signal_cleanup();
