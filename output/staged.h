// Output files written under a temporary name in the directory of their final
// name and renamed over it only once complete and on the disk: a failed
// conversion leaves neither a half-written file nor a damaged earlier one, and
// neither does a power cut after a finished one.
//
// A temporary is named after its output and the process writing it, and that
// process holds a lock on it while it lives. Whoever next writes into the
// same folder removes the temporaries whose lock is free (their writer was
// killed or the machine stopped), and an output whose temporary is locked is
// being written by another run and is refused.
//
// The final rename never writes through a symbolic link: a link at the name
// is itself replaced (or, for a name the program made, refused), and nothing
// of the file it named is copied. Only a regular file is ever replaced; a
// FIFO, device, socket or folder at the name is refused without being opened.
#pragma once

#include <sys/types.h>

#include <string>

// How an output's name came about.
enum class OutputNaming {
    given,    // by the user: -o, the window's output entry, a name typed
    derived,  // made by the program from its chart's: beside it, in --outdir
};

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

    // A descriptor open for writing the temporary of name, or -1 with
    // failure() saying why (the system's reason, or what the name is).
    // A symbolic link at a given name is replaced by the new file; at a
    // derived name it is refused, as is everything but a regular file.
    int create(const std::string& name, OutputNaming naming = OutputNaming::given);
    // Forces what was written through fd, the temporary's descriptor, to the
    // disk; to be called once the last byte is written, before fd is closed.
    // 0, or -1 with errno set.
    int sync(int fd) const;
    // Renames the finished temporary over the final name and forces the
    // rename to the disk; 0, or -1 with failure() and errno set: the
    // temporary is removed when the rename failed, the file stays under its
    // name when only the directory could not be forced.
    int commit();
    // Removes an uncommitted temporary.
    void discard();

    bool active() const { return !name_.empty(); }
    const std::string& name() const { return name_; }
    // The temporary the bytes go to until commit, for writers that open
    // files by path.
    const std::string& path() const { return temp_; }
    const std::string& failure() const { return failure_; }

private:
    void take(StagedFile& other) noexcept;
    int fail(const std::string& why);
    void release();

    std::string name_;     // the final name as given
    std::string temp_;
    std::string failure_;  // why the last create or commit failed
    int lock_ = -1;        // a descriptor of the temporary, holding its lock
    int slot_ = -1;
    dev_t dev_ = 0;        // the temporary's file
    ino_t ino_ = 0;
};

// Removes the temporaries for name that process pid left when it ended
// before removing them itself (killed, or crashed); a temporary still locked
// is left alone.
void staged_remove_left_by(const std::string& name, pid_t pid);
// Removes every temporary still pending; safe inside a signal handler.
void staged_remove_pending();
// Makes SIGINT, SIGTERM and SIGHUP remove pending temporaries before the
// program ends as the signal would have ended it.
void staged_install_signal_cleanup();
