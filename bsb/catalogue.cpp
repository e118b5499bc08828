// Input names that stand for several charts: a chart catalogue (NOAA's
// NNNNN.BSB beside the panels it names) and a folder of charts.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <system_error>

#include "bsb/bsb.h"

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

// A panel file below the catalogue's folder; catalogues are often written
// on systems that ignore the case of names, so a file name differing only in
// case will do. Empty when there is none.
std::string find_panel(const std::string& folder, const std::string& name) {
    // The folder is empty or ends in a slash, so plain joining gives a path.
    const std::string exact = folder + name;
    std::error_code ec;
    if (fs::is_regular_file(exact, ec)) return exact;
    const size_t slash = exact.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : exact.substr(0, slash + 1);
    const std::string file = exact.substr(dir.size());
    // Just the last part of the path is matched without case; folders inside the name must match
    // as written. With folder charts/ and name sub/A_1.KAP, the search lists charts/sub/ and may
    // return charts/sub/a_1.kap. A folder that cannot be opened sets ec and the loop does not run.
    for (fs::directory_iterator it(dir.empty() ? "." : dir, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (same_nocase(entry, file) && fs::is_regular_file(it->path(), ec)) return dir + entry;
    }
    return "";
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

std::vector<ChartEntry> folder_charts(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    const auto options = fs::directory_options::skip_permission_denied;
    for (fs::recursive_directory_iterator it(folder, options, ec), end; !ec && it != end;
         it.increment(ec)) {
        // A separate error code, so a file whose type cannot be read is passed over without ending
        // the walk, which stops on ec.
        std::error_code type_ec;
        if (ends_with_kap(it->path().filename().string()) && fs::is_regular_file(it->path(), type_ec))
            found.push_back(it->path().string());
    }
    // An error during the walk replaces the charts found so far with one failure entry, so a
    // partial list is not taken for the whole folder.
    if (ec) return {{folder, "Cannot read the folder " + folder + ": " + ec.message()}};
    if (found.empty()) return {{folder, "No .KAP charts in the folder " + folder}};
    // Directory iteration has no defined order; sorting makes the result repeatable.
    std::sort(found.begin(), found.end());
    std::vector<ChartEntry> charts;
    for (std::string& path : found) charts.push_back({std::move(path), ""});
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
        // A missing FN and a blank one are treated alike. The trimmed value is stored back in fn
        // for the checks below.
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
        const std::string path = find_panel(folder, fn);
        if (path.empty())
            panels.push_back({folder + fn, "Panel " + fn + " named by the " + key + " record of " +
                                               catalogue + " is missing"});
        else
            panels.push_back({path, ""});
    }
    // Each Knn record adds one entry, good or failed, so the list is empty here just when there
    // was no such record.
    if (panels.empty()) panels.push_back({catalogue, catalogue + " names no panels (no K01 record)"});
    return panels;
}

std::vector<ChartEntry> BSB_expand_input(const std::string& name) {
    std::error_code ec;
    if (fs::is_directory(name, ec)) return folder_charts(name);
    BSBhdr hdr;
    // Testing for a regular file first keeps fopen away from pipes and devices, where opening
    // could block. The pointer closes the file on return; hdr merely borrows it.
    std::unique_ptr<FILE, int (*)(FILE*)> file(
        fs::is_regular_file(name, ec) ? std::fopen(name.c_str(), "rb") : nullptr, std::fclose);
    hdr.file = file.get();
    // Anything that is not a readable catalogue is handed back unchanged with no failure, even a
    // name that does not exist, so the later opening step has to report it.
    if (!hdr.file || read_header_lines(&hdr, 1000) <= 0 || !BSB_is_catalogue(hdr.lines))
        return {{name, ""}};
    return BSB_catalogue_panels(hdr.lines, name);
}
