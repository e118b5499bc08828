// Input names that stand for several charts: a chart catalogue (NOAA's
// NNNNN.BSB beside the panels it names) and a folder of charts.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "bsb/bsb.h"
#include "bsb/kap_header.h"

namespace fs = std::filesystem;

namespace {

// Works on a copy of the last four characters, because BSB_strtoupper changes its argument in
// place.
bool ends_with_kap(const std::string& name) {
    if (name.size() < 4) return false;
    std::string ext = name.substr(name.size() - 4);
    return BSB_strtoupper(ext) == ".KAP";
}

// Text made up of blanks gives an empty string; past that test the last search must find a
// character, so the length is at least 1.
std::string trimmed(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// The sizes are compared first, so std::equal cannot run past the end of b. The casts are needed
// because toupper is undefined for negative char values.
bool same_nocase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

// Where a name below a folder leads.
enum class Beneath { file, missing, outside, not_file };

struct Resolved {
    Beneath where = Beneath::missing;
    unsigned mode = 0;   // of what it leads to, for not_file
    std::string reason;  // strerror for an unreadable name
};

// Descriptors closed on every path out.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

Resolved resolved_as(const struct stat& st) {
    Resolved r;
    r.where = S_ISREG(st.st_mode) ? Beneath::file : Beneath::not_file;
    r.mode = st.st_mode;
    return r;
}

// The kernel resolves the name itself and refuses any step (a "..", an
// absolute or a relative symbolic link) that leaves the folder; nothing is
// opened for reading, so a FIFO cannot make it wait. errno ENOSYS when the
// kernel has no openat2.
bool resolve_with_openat2(int dir, const std::string& relative, Resolved* r) {
    struct open_how how {};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    Fd file;
    file.fd = static_cast<int>(syscall(SYS_openat2, dir, relative.c_str(), &how, sizeof how));
    if (file.fd < 0) {
        if (errno == ENOSYS || errno == EPERM) return false;  // EPERM: a filter forbids it
        r->where = errno == EXDEV ? Beneath::outside : Beneath::missing;
        if (errno != ENOENT && errno != EXDEV) r->reason = std::strerror(errno);
        return true;
    }
    struct stat st;
    if (fstat(file.fd, &st) != 0) return false;
    *r = resolved_as(st);
    return true;
}

// Without openat2: where the name leads, every link followed, must be the
// folder's own path followed by more.
Resolved resolve_with_realpath(const std::string& folder, const std::string& relative) {
    Resolved r;
    char* base = realpath(folder.empty() ? "." : folder.c_str(), nullptr);
    char* full = realpath(((folder.empty() ? "./" : folder) + relative).c_str(), nullptr);
    const std::string inside = base ? std::string(base) + (std::string(base) == "/" ? "" : "/") : "";
    const bool found = full != nullptr;
    const bool below = base && full && std::string(full).compare(0, inside.size(), inside) == 0;
    struct stat st {};
    const bool stated = found && stat(full, &st) == 0;
    std::free(base);
    std::free(full);
    if (!found || !stated) return r;
    if (!below) {
        r.where = Beneath::outside;
        return r;
    }
    return resolved_as(st);
}

// What relative (no leading "/" and no "..") names below folder ("" or ending
// in "/"), resolved without leaving it.
Resolved resolve_beneath(const std::string& folder, const std::string& relative) {
    Fd dir;
    dir.fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    Resolved r;
    if (dir.fd < 0) {
        r.reason = std::strerror(errno);
        return r;
    }
    if (resolve_with_openat2(dir.fd, relative, &r)) return r;
    return resolve_with_realpath(folder, relative);
}

// A panel file below the catalogue's folder; catalogues are often written
// on systems that ignore the case of names, so a file name differing only in
// case will do. *path is the panel's name when it is found (also when it
// leads out of the folder or is no file).
Resolved find_panel(const std::string& folder, const std::string& name, std::string* path) {
    *path = folder + name;
    Resolved exact = resolve_beneath(folder, name);
    if (exact.where != Beneath::missing) return exact;
    const size_t slash = name.rfind('/');
    const std::string sub = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    const std::string file = name.substr(sub.size());
    const std::string dir = folder + sub;
    std::error_code ec;
    for (fs::directory_iterator it(dir.empty() ? "." : dir, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (!same_nocase(entry, file)) continue;
        Resolved r = resolve_beneath(folder, sub + entry);
        if (r.where == Beneath::missing) continue;
        *path = dir + entry;
        return r;
    }
    return exact;
}

// A name that stays below the catalogue's folder: the converted panel is
// written beside the panel, so a name leading elsewhere would write there.
bool stays_below(const std::string& name) {
    if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos) return false;
    // Checks the name part by part between slashes. A part equal to two dots is refused, as in
    // a/../b.KAP, while ..b.KAP passes because its part is longer.
    for (size_t at = 0; at <= name.size();) {
        const size_t slash = std::min(name.find('/', at), name.size());
        if (name.compare(at, slash - at, "..") == 0 && slash - at == 2) return false;
        at = slash + 1;
    }
    return true;
}

// Linked folders are not entered, and a chart that is a link leading out of
// the folder is refused as a catalogue's panel would be: what a folder run
// reads and writes stays below it.
std::vector<ChartEntry> folder_charts(const std::string& folder) {
    std::vector<ChartEntry> charts;
    std::error_code ec;
    const std::string base = folder.back() == '/' ? folder : folder + "/";
    const auto options = fs::directory_options::skip_permission_denied;
    for (fs::recursive_directory_iterator it(folder, options, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (!ends_with_kap(it->path().filename().string())) continue;
        const std::string path = it->path().string();
        const Resolved r =
            resolve_beneath(base, it->path().lexically_relative(folder).string());
        if (r.where == Beneath::file) {
            charts.push_back({path, ""});
        } else if (r.where == Beneath::outside) {
            charts.push_back({path, "Chart " + path + " in the folder " + folder +
                                        " leads outside it through a symbolic link"});
        }
    }
    if (ec) return {{folder, "Cannot read the folder " + folder + ": " + ec.message()}};
    if (charts.empty()) return {{folder, "No .KAP charts in the folder " + folder}};
    std::sort(charts.begin(), charts.end(),
              [](const ChartEntry& a, const ChartEntry& b) { return a.path < b.path; });
    return charts;
}

}  // namespace

bool BSB_is_catalogue(const std::vector<std::string>& lines) {
    return get_key_record(lines, "VER") && get_key_record(lines, "CHT");
}

std::vector<ChartEntry> BSB_catalogue_panels(const std::vector<std::string>& lines,
                                             const std::string& catalogue) {
    std::vector<ChartEntry> panels;
    const size_t slash = catalogue.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : catalogue.substr(0, slash + 1);
    for (const std::string& record : lines) {
        // Panel records are K01, K02, ...; KNP and the like are not.
        if (record.size() < 4 || record[0] != 'K' || !std::isdigit(static_cast<unsigned char>(record[1])) ||
            !std::isdigit(static_cast<unsigned char>(record[2])) || record[3] != '/')
            continue;
        const std::string key = record.substr(0, 3);
        std::string fn;
        if (!get_key_value(record, "FN", 1, &fn) || (fn = trimmed(fn)).empty()) {
            panels.push_back({catalogue, "The " + key + " record of " + catalogue +
                                             " names no panel file (FN)"});
            continue;
        }
        if (!stays_below(fn)) {
            panels.push_back({catalogue, "The " + key + " record of " + catalogue +
                                             " names a panel file outside its folder (FN=" + fn +
                                             ")"});
            continue;
        }
        std::string path;
        const Resolved found = find_panel(folder, fn, &path);
        const std::string panel = "Panel " + fn + " named by the " + key + " record of " + catalogue;
        switch (found.where) {
            case Beneath::file:
                panels.push_back({path, ""});
                break;
            case Beneath::missing:
                panels.push_back({path, panel + (found.reason.empty() ? " is missing"
                                                                       : " cannot be read: " +
                                                                             found.reason)});
                break;
            case Beneath::outside:
                panels.push_back({catalogue, "The " + key + " record of " + catalogue +
                                                 " names a panel file outside its folder (FN=" + fn +
                                                 ", through a symbolic link)"});
                break;
            case Beneath::not_file:
                panels.push_back({path, panel + " is " + BSB_file_kind(found.mode) +
                                            ", not a chart file"});
                break;
        }
    }
    if (panels.empty()) panels.push_back({catalogue, catalogue + " names no panels (no K01 record)"});
    return panels;
}

std::vector<ChartEntry> BSB_expand_input(const std::string& name) {
    std::error_code ec;
    if (fs::is_directory(name, ec)) return folder_charts(name);
    KapHeader hdr;
    std::unique_ptr<FILE, int (*)(FILE*)> file(BSB_open_chart_file(name, nullptr), std::fclose);
    hdr.file = file.get();
    if (!hdr.file || read_header_lines(&hdr, 1000) <= 0 || !BSB_is_catalogue(hdr.lines))
        return {{name, ""}};
    return BSB_catalogue_panels(hdr.lines, name);
}
