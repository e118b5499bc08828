/*
 * Turns a free-text query into a ranked list of EPSG coordinate systems, each marked with whether
 * the engine can compute it. Query and system names go through the same word splitter, so they are
 * compared word by word. A query that is just a code is looked up directly; otherwise the listed
 * names are filtered, ranked and cut to a limit. Either way resolve_system then gives the verdict
 * on each result, and search_main prints one tab-separated line per match.
 */
#include "tools/programs/resolve/search.h"

#include <proj.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/programs/resolve/resolve.h"

namespace {

// PROJ allocates these objects, so each must go back through its own destroy function; the
// deleters let unique_ptr do that on every return path.
struct ContextFree {
    void operator()(PJ_CONTEXT* c) const { proj_context_destroy(c); }
};
struct PjFree {
    void operator()(PJ* p) const { proj_destroy(p); }
};
struct InfoListFree {
    void operator()(PROJ_CRS_INFO** l) const { proj_crs_info_list_destroy(l); }
};
struct ParamsFree {
    void operator()(PROJ_CRS_LIST_PARAMETERS* p) const { proj_get_crs_list_parameters_destroy(p); }
};

// Building a std::string from a null pointer is undefined, so a null from PROJ becomes an empty
// string.
std::string text(const char* s) { return s ? s : ""; }

// The empty check matters because all_of is true for an empty range.
bool is_digits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Lower-case words and numbers: "NAD83(HARN) / UTM zone 16N" gives nad, 83,
// harn, utm, zone, 16, n. Numbers lose their leading zeros.
std::vector<std::string> tokens(const std::string& s) {
    std::vector<std::string> out;
    std::string cur;
    auto flush = [&] {
        if (cur.empty()) return;
        if (is_digits(cur)) {
            const size_t nz = cur.find_first_not_of('0');
            // A run of zeros keeps a single "0", as stripping them all would leave an empty word.
            cur = nz == std::string::npos ? "0" : cur.substr(nz);
        }
        out.push_back(cur);
        cur.clear();
    };
    for (unsigned char c : s) {
        if (!std::isalnum(c)) {
            flush();
            continue;
        }
        // A word ends where digits meet letters, so cur is always all digits or all letters and
        // its last character is enough to tell which.
        if (!cur.empty() && (std::isdigit(c) != 0) != (std::isdigit(static_cast<unsigned char>(cur.back())) != 0))
            flush();
        cur += static_cast<char>(std::tolower(c));
    }
    flush();
    return out;
}

// Zones numbered in roman numerals ("California zone VI") answer to digits.
std::string roman_value(const std::string& t) {
    // The index plus one is the value: "vi" is at index 5 and gives "6". Any other word gives "",
    // which cannot equal a query number.
    static const char* const kRoman[] = {"i",   "ii",   "iii", "iv", "v",   "vi",  "vii",
                                         "viii", "ix",  "x",   "xi", "xii", "xiii"};
    for (size_t i = 0; i < std::size(kRoman); ++i)
        if (t == kRoman[i]) return std::to_string(i + 1);
    return "";
}

// Expects words already lower-cased by tokens; the "ft" prefix also takes in "ftus".
bool is_feet(const std::string& t) { return t.rfind("ft", 0) == 0 || t == "feet" || t == "foot"; }

// Whether one word of the query is in the name's words.
bool word_matches(const std::string& q, const std::vector<std::string>& name) {
    for (const std::string& t : name) {
        // Numbers must match whole, so "1" does not find zone 16, though it does find a roman "i".
        if (is_digits(q)) {
            if (t == q || roman_value(t) == q) return true;
            continue;
        }
        if (q == "north" && (t == "n" || t == "north")) return true;
        if (q == "south" && (t == "s" || t == "south")) return true;
        if ((q == "feet" || q == "foot" || q == "ft") && is_feet(t)) return true;
        if (q == "web" && t == "pseudo") return true;
        // A single letter must match whole, or "n" would hit "nad"; longer words match as
        // prefixes, so "cal" finds "california".
        if (q.size() == 1 ? t == q : t.rfind(q, 0) == 0) return true;
    }
    return false;
}

bool is_metres(const std::string& q) {
    return q == "m" || q == "metre" || q == "metres" || q == "meter" || q == "meters";
}

struct Candidate {
    SystemMatch match;
    int family = 0;  // the datums users name most, first
    size_t extra = 0;  // words of the name the query did not ask for
    long number = 0;
};

// A lower rank sorts first. The slash in "NAD83 /" keeps "NAD83(HARN) / ..." out of that family;
// names that fit no prefix share rank 4.
int family_of(const std::string& name) {
    static const char* const kFamilies[] = {"WGS 84", "NAD83 /", "NAD27 /", "ETRS89"};
    for (size_t i = 0; i < std::size(kFamilies); ++i)
        if (name.rfind(kFamilies[i], 0) == 0) return static_cast<int>(i);
    return static_cast<int>(std::size(kFamilies));
}

// The name's words not matched by any word of the query.
size_t unmatched(const std::vector<std::string>& name, const std::vector<std::string>& query) {
    size_t n = 0;
    for (const std::string& t : name) {
        bool hit = false;
        for (const std::string& q : query)
            if (word_matches(q, {t})) hit = true;
        if (!hit) ++n;
    }
    return n;
}

// Tabs separate the fields and newlines the records in the printed output, so neither may remain
// inside a name or reason.
std::string one_line(std::string s) {
    for (char& c : s)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return s;
}

// Needs m->code set. On refusal only the text after " refused: " is kept, since format_match adds
// its own "refused: "; a reason without that marker is kept whole.
void judge(SystemMatch* m) {
    ResolvedSystem r;
    std::string why;
    m->usable = resolve_system(m->code, &r, &why);
    if (m->usable) return;
    const std::string marker = " refused: ";
    const size_t at = why.find(marker);
    m->why = one_line(at == std::string::npos ? why : why.substr(at + marker.size()));
}

// The one system with that EPSG code, if the database has it.
bool by_code(PJ_CONTEXT* ctx, const std::string& code, std::vector<SystemMatch>* out) {
    const std::unique_ptr<PJ, PjFree> crs(
        proj_create_from_database(ctx, "EPSG", code.c_str(), PJ_CATEGORY_CRS, 0, nullptr));
    // False leaves *out untouched, so the caller can go on to search names for the number.
    if (!crs) return false;
    SystemMatch m;
    m.code = "EPSG:" + code;
    m.name = one_line(text(proj_get_name(crs.get())));
    const PJ_TYPE type = proj_get_type(crs.get());
    m.geographic = type == PJ_TYPE_GEOGRAPHIC_2D_CRS || type == PJ_TYPE_GEOGRAPHIC_3D_CRS;
    out->push_back(m);
    return true;
}

}  // namespace

bool find_systems(const std::string& query, std::vector<SystemMatch>* matches, std::string* why) {
    matches->clear();
    // Declared before the other PROJ objects so that it is destroyed after them.
    const std::unique_ptr<PJ_CONTEXT, ContextFree> ctx(proj_context_create());
    if (!ctx) {
        *why = "PROJ cannot start";
        return false;
    }
    proj_log_level(ctx.get(), PJ_LOG_NONE);
    if (!proj_context_get_database_path(ctx.get())) {
        *why = "PROJ's database proj.db was not found: install the package proj-data";
        return false;
    }
    std::vector<std::string> words = tokens(query);
    // A query without letters or digits succeeds with no matches; the front() calls below rely on
    // words not being empty.
    if (words.empty()) return true;
    // "32616", "EPSG:32616": that system, when there is one.
    const bool code_only = (words.size() == 1 && is_digits(words[0])) ||
                           (words.size() == 2 && words[0] == "epsg" && is_digits(words[1]));
    // The number is the last word in both forms and has lost its leading zeros, so "EPSG:04326"
    // looks up 4326.
    if (code_only && by_code(ctx.get(), words.back(), matches)) {
        judge(&matches->front());
        return true;
    }
    if (words.front() == "epsg") words.erase(words.begin());
    bool metres = false;
    std::vector<std::string> wanted;
    for (const std::string& w : words) {
        // Unit words for metres are not looked up in names; they only rule out names that mention
        // feet.
        if (is_metres(w)) metres = true;
        else wanted.push_back(w);
    }

    const std::unique_ptr<PROJ_CRS_LIST_PARAMETERS, ParamsFree> params(
        proj_get_crs_list_parameters_create());
    const PJ_TYPE types[] = {PJ_TYPE_PROJECTED_CRS, PJ_TYPE_GEOGRAPHIC_2D_CRS};
    // Only the pointer is stored, so the array must outlive the database call below.
    params->types = types;
    params->typesCount = std::size(types);
    params->allow_deprecated = 0;
    int count = 0;
    const std::unique_ptr<PROJ_CRS_INFO*, InfoListFree> list(
        proj_get_crs_info_list_from_database(ctx.get(), "EPSG", params.get(), &count));
    if (!list) {
        *why = "PROJ's database lists no coordinate systems";
        return false;
    }
    std::vector<Candidate> found;
    for (int i = 0; i < count; ++i) {
        const PROJ_CRS_INFO* info = list.get()[i];
        const std::string name = text(info->name);
        const std::vector<std::string> name_words = tokens(name);
        bool all = true;
        for (const std::string& w : wanted)
            if (!word_matches(w, name_words)) all = false;
        if (metres && std::any_of(name_words.begin(), name_words.end(), is_feet)) all = false;
        // Without the wanted.empty() test, a query of just "metres" would match every name that
        // does not mention feet.
        if (!all || wanted.empty()) continue;
        Candidate c;
        c.match.code = text(info->auth_name) + ":" + text(info->code);
        c.match.name = one_line(name);
        c.match.geographic = info->type == PJ_TYPE_GEOGRAPHIC_2D_CRS;
        c.family = family_of(name);
        c.extra = unmatched(name_words, wanted);
        // Kept as a number so that code 4326 sorts before 32616, which a string comparison would
        // reverse.
        c.number = std::atol(text(info->code).c_str());
        found.push_back(std::move(c));
    }
    // Family outranks closeness: a WGS 84 name with four extra words comes before an ETRS89 name
    // with one. The code breaks remaining ties, keeping the order repeatable.
    std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
        if (a.family != b.family) return a.family < b.family;
        if (a.extra != b.extra) return a.extra < b.extra;
        return a.number < b.number;
    });
    // Cutting before judging bounds the number of resolve_system calls. The later partition is
    // stable, so this ranking survives within the usable and the refused groups.
    if (found.size() > kMaxSystemMatches) found.resize(kMaxSystemMatches);
    for (Candidate& c : found) {
        judge(&c.match);
        matches->push_back(std::move(c.match));
    }
    // What the engine computes, before what it refuses.
    std::stable_partition(matches->begin(), matches->end(),
                          [](const SystemMatch& m) { return m.usable; });
    return true;
}

std::string format_match(const SystemMatch& m) {
    return m.code + "\t" + m.name + "\t" + (m.geographic ? "geographic" : "projected") + "\t" +
           (m.usable ? "ok" : "refused: " + m.why);
}

// Returns 1 only when the search itself could not run, with the reason on standard output; a query
// that matches nothing prints nothing and returns 0.
int search_main(const std::string& query) {
    std::vector<SystemMatch> matches;
    std::string why;
    if (!find_systems(query, &matches, &why)) {
        std::printf("%s\n", why.c_str());
        return 1;
    }
    for (const SystemMatch& m : matches) std::printf("%s\n", format_match(m).c_str());
    return 0;
}
