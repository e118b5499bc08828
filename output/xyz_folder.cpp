// A tile set as a folder of images, z/x/y.png (rows from the north, as web
// maps count them), with a TileJSON tiles.json: written into a temporary
// folder beside it, which replaces the folder of that name as a whole once
// complete and on the disk.
//
// The temporary holds a locked file of its own while it is written; a
// temporary whose lock is free was left by a run that ended before it, and
// the next run into the same place removes it. A folder at the name is
// replaced only when it is empty or a tile folder (tiles.json and zoom
// folders, nothing else); a symbolic link there is refused, so nothing is
// ever written through one.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bsb/bsb.h"
#include "gctp/text.h"
#include "output/json.h"
#include "output/sinks.h"
#include "output/tile_set.h"
#include "reproject/context.h"

namespace {

constexpr const char* kTileJson = "tiles.json";
constexpr const char* kLock = ".lock";
constexpr const char* kTempMark = ".tiles-";
constexpr const char* kTempEnd = ".tmp";

struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    ~Fd() {
        if (fd >= 0) close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

std::string directory_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool all_digits(const char* s) {
    if (!*s) return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
    remove(path);
    return 0;
}

// The tree at path, links removed as links, nothing followed.
void remove_tree(const std::string& path) {
    nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// "" when the folder at path may be replaced: empty, or a tile folder.
std::string foreign_content(const std::string& path) {
    DIR* dir = opendir(path.c_str());
    if (!dir) return std::strerror(errno);
    std::string found;
    bool tile_json = false;
    int entries = 0;
    const int dfd = dirfd(dir);
    while (const dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        ++entries;
        struct stat st;
        if (fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (std::strcmp(e->d_name, kTileJson) == 0 && S_ISREG(st.st_mode)) {
            tile_json = true;
        } else if (!(all_digits(e->d_name) && S_ISDIR(st.st_mode)) && found.empty()) {
            found = e->d_name;
        }
    }
    closedir(dir);
    if (entries == 0) return "";
    if (!found.empty())
        return "it is a folder that holds other things than map tiles (" + found + ")";
    if (!tile_json) return "it is a folder without a tiles.json, not a tile folder";
    return "";
}

// The temporaries of the folder base in the folder dirfd: those whose
// writer is gone are removed; the process holding one still being written
// is said in *why.
bool sweep(int dir, const std::string& parent, const std::string& base, std::string* why) {
    const std::string prefix = "." + base + kTempMark;
    const int again = dup(dir);
    if (again < 0) return true;
    DIR* d = fdopendir(again);
    if (!d) {
        close(again);
        return true;
    }
    std::vector<std::string> stale;
    bool busy = false;
    while (const dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n.compare(0, prefix.size(), prefix) != 0 || n.size() < prefix.size() + 4 ||
            n.compare(n.size() - 4, 4, kTempEnd) != 0)
            continue;
        Fd lock(openat(dir, (n + "/" + kLock).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (lock.fd >= 0 && flock(lock.fd, LOCK_EX | LOCK_NB) != 0) {
            busy = true;
            continue;
        }
        stale.push_back(parent + "/" + n);
    }
    closedir(d);
    for (const std::string& s : stale) remove_tree(s);
    if (busy) *why = "it is being written by another run";
    return !busy;
}

// Numbers separated by commas, as the MBTiles metadata gives them; false
// for anything else.
bool numbers_of(const std::string& text, size_t count, std::string* json) {
    std::string out = "[";
    size_t start = 0;
    for (size_t i = 0; i < count; ++i) {
        const size_t comma = i + 1 < count ? text.find(',', start) : text.size();
        if (comma == std::string::npos) return false;
        const std::string item = text.substr(start, comma - start);
        double v = 0.0;
        const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), v);
        if (ec != std::errc() || end != item.data() + item.size() || !std::isfinite(v)) return false;
        out += (i ? "," : "") + item;
        start = comma + 1;
    }
    *json = out + "]";
    return true;
}

// TileJSON 3.0.0 of the set's metadata; values left empty are left out.
std::string tile_json(const std::vector<std::pair<std::string, std::string>>& metadata,
                      TileFormat format) {
    std::string text = "{\n  \"tilejson\": \"3.0.0\",\n  \"tiles\": [\"{z}/{x}/{y}.";
    text += tile_format_name(format);
    text += "\"]";
    const auto member = [&](const std::string& key, const std::string& json) {
        text += ",\n  " + json_quoted(key) + ": " + json;
    };
    for (const auto& [key, value] : metadata) {
        if (value.empty()) continue;
        std::string numbers;
        if (key == "name" || key == "description" || key == "attribution" || key == "palette") {
            member(key, json_quoted(value));
        } else if (key == "minzoom" || key == "maxzoom") {
            if (numbers_of(value, 1, &numbers)) member(key, value);
        } else if (key == "bounds") {
            if (numbers_of(value, 4, &numbers)) member(key, numbers);
        } else if (key == "center") {
            if (numbers_of(value, 3, &numbers)) member(key, numbers);
        }
    }
    return text + "\n}\n";
}

bool write_all(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

class XyzFolder final : public TileStore {
public:
    ~XyzFolder() override { discard(); }

    int create(const std::string& name, TileFormat format, OutputNaming,
               const Context& context) override {
        discard();
        name_ = name;
        format_ = format;
        std::string path = name;
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        path_ = path;
        std::string why = refusal();
        if (why.empty()) why = make_temporary();
        if (!why.empty()) {
            context.error("Can't open output file %s: %s", shown_name(name).c_str(), why.c_str());
            discard();
            return -1;
        }
        return 0;
    }

    bool put_tile(int z, long x, long y, const std::vector<uint8_t>& data) override {
        const std::string zx = std::to_string(z) + "/" + std::to_string(x);
        if (!made_.count({z, -1}) && !make_folder(std::to_string(z))) return false;
        made_.insert({z, -1});
        if (!made_.count({z, x}) && !make_folder(zx)) return false;
        made_.insert({z, x});
        const std::string file = zx + "/" + std::to_string(y) + "." + tile_format_name(format_);
        Fd fd(openat(temp_fd_, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                     0666));
        if (fd.fd < 0 || !write_all(fd.fd, data.data(), data.size())) return fail(file);
        const int f = fd.fd;
        fd.fd = -1;
        if (close(f) != 0) return fail(file);
        return true;
    }

    bool get_tile(int z, long x, long y, std::vector<uint8_t>* data) override {
        const std::string file = std::to_string(z) + "/" + std::to_string(x) + "/" +
                                 std::to_string(y) + "." + tile_format_name(format_);
        Fd fd(openat(temp_fd_, file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st;
        if (fd.fd < 0 || fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
        data->resize(static_cast<size_t>(st.st_size));
        size_t have = 0;
        while (have < data->size()) {
            const ssize_t r = read(fd.fd, data->data() + have, data->size() - have);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                data->clear();
                return false;
            }
            have += static_cast<size_t>(r);
        }
        return true;
    }

    bool finish(const std::vector<std::pair<std::string, std::string>>& metadata,
                std::string* why) override {
        if (temp_fd_ < 0) {
            *why = "the tile folder is not open";
            return false;
        }
        const std::string json = tile_json(metadata, format_);
        {
            Fd fd(openat(temp_fd_, kTileJson, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         0666));
            bool written = fd.fd >= 0 && write_all(fd.fd, reinterpret_cast<const uint8_t*>(json.data()),
                                                   json.size());
            if (fd.fd >= 0) {
                written = close(fd.fd) == 0 && written;
                fd.fd = -1;
            }
            if (!written) {
                *why = std::string("tiles.json: ") + std::strerror(errno);
                return false;
            }
        }
        // One call forces every tile of the folder's file system to the disk.
        if (syncfs(temp_fd_) != 0) {
            *why = std::strerror(errno);
            return false;
        }
        Fd parent(open(directory_of(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (parent.fd < 0) {
            *why = std::strerror(errno);
            return false;
        }
        // Checked again: the place may have changed while the tiles were made.
        *why = refusal();
        if (!why->empty()) return false;
        // Under the folder's lock no other run sweeps the temporary once its
        // lock file is gone.
        flock(parent.fd, LOCK_EX);
        unlinkat(temp_fd_, kLock, 0);
        const std::string temp_name = base_of(temp_);
        const std::string name = base_of(path_);
        bool replaced = false;
        int done = renameat2(parent.fd, temp_name.c_str(), parent.fd, name.c_str(), RENAME_NOREPLACE);
        if (done != 0 && errno == EEXIST) {
            done = renameat2(parent.fd, temp_name.c_str(), parent.fd, name.c_str(), RENAME_EXCHANGE);
            replaced = done == 0;
        }
        if (done != 0 && errno == EINVAL) {
            // A file system without either way: the earlier folder aside first.
            const std::string aside = temp_name + ".old";
            const bool moved = renameat(parent.fd, name.c_str(), parent.fd, aside.c_str()) == 0;
            done = renameat(parent.fd, temp_name.c_str(), parent.fd, name.c_str());
            if (done != 0 && moved) {
                const int saved = errno;
                renameat(parent.fd, aside.c_str(), parent.fd, name.c_str());
                errno = saved;
            } else if (moved) {
                remove_tree(directory_of(path_) + "/" + aside);
            }
        }
        if (done != 0) {
            *why = std::strerror(errno);
            flock(parent.fd, LOCK_UN);
            return false;
        }
        flock(parent.fd, LOCK_UN);
        // The earlier folder now has the temporary's name.
        close(temp_fd_);
        temp_fd_ = -1;
        if (replaced) remove_tree(temp_);
        temp_.clear();
        lock_.reset();
        if (fsync(parent.fd) != 0) {
            *why = std::strerror(errno);
            return false;
        }
        return true;
    }

    void discard() override {
        lock_.reset();
        if (temp_fd_ >= 0) close(temp_fd_);
        temp_fd_ = -1;
        if (!temp_.empty()) remove_tree(temp_);
        temp_.clear();
        made_.clear();
    }

    const std::string& name() const override { return name_; }
    std::string last_error() const override { return error_; }

private:
    bool fail(const std::string& what) {
        error_ = what + ": " + std::strerror(errno);
        return false;
    }

    bool make_folder(const std::string& path) {
        if (mkdirat(temp_fd_, path.c_str(), 0777) == 0 || errno == EEXIST) return true;
        return fail(path);
    }

    // Why the name cannot take the tile folder; "" when it can.
    std::string refusal() const {
        if (path_.empty() || base_of(path_).empty() || base_of(path_) == "." ||
            base_of(path_) == "..")
            return "it names no folder to make";
        struct stat st;
        if (lstat(path_.c_str(), &st) != 0)
            return errno == ENOENT ? "" : std::string(std::strerror(errno));
        if (S_ISLNK(st.st_mode))
            return "it is a symbolic link (a tile folder replaces only a folder of its own)";
        if (S_ISREG(st.st_mode)) return "it is a file, not a folder";
        if (!S_ISDIR(st.st_mode)) return std::string("it is ") + BSB_file_kind(st.st_mode) + ", not a folder";
        return foreign_content(path_);
    }

    std::string make_temporary() {
        const std::string parent = directory_of(path_);
        Fd dir(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.fd < 0) return std::strerror(errno);
        // Swept and made under the folder's lock: no other run sweeps a
        // temporary before its lock file is held.
        struct FolderLock {
            int fd;
            ~FolderLock() { flock(fd, LOCK_UN); }
        };
        flock(dir.fd, LOCK_EX);
        const FolderLock held{dir.fd};
        std::string why;
        if (!sweep(dir.fd, parent, base_of(path_), &why)) return why;
        static std::atomic<unsigned> counter{0};
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string leaf = ".";
            leaf += base_of(path_);
            leaf += kTempMark;
            leaf += std::to_string(getpid());
            leaf += '-';
            leaf += std::to_string(counter++);
            leaf += kTempEnd;
            if (mkdirat(dir.fd, leaf.c_str(), 0777) != 0) {
                if (errno == EEXIST) continue;
                return std::strerror(errno);
            }
            temp_ = parent + "/" + leaf;
            temp_fd_ = openat(dir.fd, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (temp_fd_ < 0) return std::strerror(errno);
            lock_ = std::make_unique<Fd>(
                openat(temp_fd_, kLock, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (lock_->fd < 0 || flock(lock_->fd, LOCK_EX | LOCK_NB) != 0)
                return std::strerror(errno);
            return "";
        }
        return "no temporary folder could be made beside it";
    }

    std::string name_, path_, temp_, error_;
    TileFormat format_ = TileFormat::png;
    int temp_fd_ = -1;
    std::unique_ptr<Fd> lock_;
    std::set<std::pair<int, long>> made_;  // zoom folders (x -1) and column folders made
};

}  // namespace

std::unique_ptr<TileSetSink> make_xyz_folder() {
    return std::make_unique<TileSet>(std::make_unique<XyzFolder>());
}
