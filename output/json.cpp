/*
 * Reads one JSON object into name and value texts, and writes such pairs back as a JSON object.
 * Reading is recursive descent over a single position in the text: a member's string value comes
 * out unescaped, while a number, literal, array or object is only checked and kept as its source
 * text. The first error stops the parse, and its message stays in the parser until the outermost
 * method hands it to the caller. Writing quotes each value as a string, so a member read as 12 is
 * written back as "12".
 */
#include "output/json.h"

#include <cstdint>
#include <cstdio>

namespace {

// skip_value calls itself once per nesting level, so this bounds the stack that nested input can
// use. A member's value counts as level 1.
constexpr int kMaxDepth = 64;

// The length of the valid UTF-8 sequence at s[i] (overlong forms, surrogates
// and code points past U+10FFFF are not valid), or 0.
size_t utf8_sequence(const std::string& s, size_t i) {
    // Plain char may be signed, and bytes from 0x80 up would then fail the range tests below.
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return 1;
    size_t n = 0;
    uint32_t cp = 0;
    // 0xC0 and 0xC1 could only start overlong forms of ASCII, so the range begins at 0xC2 and
    // two-byte sequences need no check afterwards.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07u;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid, and this test keeps the loop below
    // inside the string.
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        const auto d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        cp = cp << 6 | (d & 0x3Fu);
    }
    if (n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return 0;
    if (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return 0;
    return n;
}

// Does not check cp: callers must pass no surrogate and nothing above 0x10FFFF. U+1F600 becomes F0
// 9F 98 80.
void append_utf8(uint32_t cp, std::string* out) {
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | cp >> 6));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | cp >> 12));
        out->push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | cp >> 18));
        out->push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

class Parser {
public:
    explicit Parser(const std::string& text) : t_(text) {}

    // Appends members in source order and keeps duplicate names. Members read before an error stay
    // in the list, so the caller has to discard them.
    bool object(std::vector<std::pair<std::string, std::string>>* members, std::string* why) {
        space();
        if (!take('{')) return fail("the metadata is not a JSON object", why);
        space();
        // The empty object is handled before the loop, because the loop insists on a name each
        // time round. That is also why a comma before the closing brace is refused.
        if (!take('}')) {
            for (;;) {
                std::string name, value;
                space();
                if (!string(&name)) return fail(why);
                space();
                if (!take(':')) return fail("a member of the JSON object has no ':'", why);
                space();
                if (at('"')) {
                    if (!string(&value)) return fail(why);
                } else {
                    const size_t start = i_;
                    if (!skip_value(1)) return fail(why);
                    // The raw slice keeps inner spacing and escapes as written. A bare true and
                    // the string "true" give the same value here.
                    value = t_.substr(start, i_ - start);
                }
                members->emplace_back(std::move(name), std::move(value));
                space();
                if (take('}')) break;
                if (!take(',')) return fail("the JSON object lacks a ',' or '}'", why);
            }
        }
        space();
        if (i_ != t_.size()) return fail("text follows the JSON object", why);
        return true;
    }

private:
    bool at(char c) const { return i_ < t_.size() && t_[i_] == c; }
    bool take(char c) {
        if (!at(c)) return false;
        ++i_;
        return true;
    }
    void space() {
        while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r'))
            ++i_;
    }
    // Passes on the message left by the method that failed, or a general one if none was set. A
    // null why is allowed.
    bool fail(std::string* why) {
        if (why) *why = error_.empty() ? "the JSON metadata is damaged" : error_;
        return false;
    }
    bool fail(const char* message, std::string* why) {
        error_ = message;
        return fail(why);
    }
    bool error(const char* message) {
        error_ = message;
        return false;
    }

    // Moves the position even when a digit is bad, so a caller that wants to go on must restore
    // it.
    bool hex4(uint32_t* v) {
        if (i_ + 4 > t_.size()) return false;
        *v = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = t_[i_++];
            *v <<= 4;
            if (c >= '0' && c <= '9') *v |= static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') *v |= static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') *v |= static_cast<uint32_t>(c - 'A' + 10);
            else return false;
        }
        return true;
    }

    // A string at t_[i_], unescaped into *out.
    bool string(std::string* out) {
        // Appends to *out without clearing it, so callers pass an empty string.
        if (!take('"')) return error("a JSON string was expected");
        for (;;) {
            if (i_ >= t_.size()) return error("a JSON string is not closed");
            const char c = t_[i_++];
            if (c == '"') return true;
            // Without the cast, bytes from 0x80 up could compare as negative and be refused as
            // control characters.
            if (static_cast<unsigned char>(c) < 0x20) return error("a JSON string holds a control character");
            if (c != '\\') {
                out->push_back(c);
                continue;
            }
            if (i_ >= t_.size()) return error("a JSON string is not closed");
            const char e = t_[i_++];
            switch (e) {
                case '"': case '\\': case '/': out->push_back(e); break;
                case 'b': out->push_back('\b'); break;
                case 'f': out->push_back('\f'); break;
                case 'n': out->push_back('\n'); break;
                case 'r': out->push_back('\r'); break;
                case 't': out->push_back('\t'); break;
                case 'u': {
                    uint32_t cp = 0;
                    if (!hex4(&cp)) return error("a JSON string has a bad \\u escape");
                    if (cp >= 0xD800 && cp <= 0xDBFF && i_ + 1 < t_.size() && t_[i_] == '\\' &&
                        t_[i_ + 1] == 'u') {
                        const size_t back = i_;
                        i_ += 2;
                        uint32_t low = 0;
                        if (hex4(&low) && low >= 0xDC00 && low <= 0xDFFF) {
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        } else {
                            i_ = back;
                        }
                    }
                    // A lone surrogate has no UTF-8 form.
                    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
                    append_utf8(cp, out);
                    break;
                }
                default: return error("a JSON string has a bad escape");
            }
        }
    }

    // Checks only the word itself. In "truex" the x is caught by the caller, which expects a comma
    // or a closing bracket.
    bool literal(const char* word) {
        for (const char* p = word; *p; ++p)
            if (!take(*p)) return error("a JSON value is not valid");
        return true;
    }

    // Also the fallback for a character that starts no other kind of value, hence the general
    // message when no digit is found.
    bool number() {
        const auto digits = [this] {
            const size_t start = i_;
            while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') ++i_;
            return i_ > start;
        };
        take('-');
        // No leading zeros: "0" alone or a digit 1 to 9 first.
        if (!take('0') && (at('0') || !digits())) return error("a JSON value is not valid");
        if (take('.') && !digits()) return error("a JSON number is not valid");
        if (at('e') || at('E')) {
            ++i_;
            if (!take('+')) take('-');
            if (!digits()) return error("a JSON number is not valid");
        }
        return true;
    }

    // Moves past one value of any kind.
    bool skip_value(int depth) {
        if (depth > kMaxDepth) return error("the JSON metadata nests too deep");
        if (i_ >= t_.size()) return error("a JSON value is missing");
        const char c = t_[i_];
        if (c == '"') {
            // The text is thrown away, but decoding it checks the escapes and finds the true
            // closing quote.
            std::string ignored;
            return string(&ignored);
        }
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++i_;
            space();
            if (take(close)) return true;
            for (;;) {
                space();
                if (c == '{') {
                    std::string ignored;
                    if (!string(&ignored)) return false;
                    space();
                    if (!take(':')) return error("a member of a JSON object has no ':'");
                    space();
                }
                if (!skip_value(depth + 1)) return false;
                space();
                if (take(close)) return true;
                if (!take(',')) return error("a JSON array or object is not closed");
            }
        }
        if (c == 't') return literal("true");
        if (c == 'f') return literal("false");
        if (c == 'n') return literal("null");
        return number();
    }

    // A reference, so the text must outlive the parser.
    const std::string& t_;
    size_t i_ = 0;
    std::string error_;
};

}  // namespace

std::string json_quoted(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t n = utf8_sequence(text, i);
        if (n == 0) {
            // A byte that is not part of valid UTF-8 is taken as the code point of the same
            // number, as in Latin-1: a lone E9 becomes C3 A9. The output is therefore valid UTF-8
            // whatever the input.
            append_utf8(c, &out);
            ++i;
            continue;
        }
        if (n > 1) {
            out.append(text, i, n);
            i += n;
            continue;
        }
        ++i;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out.push_back('"');
    return out;
}

std::string json_object_of(const std::vector<std::pair<std::string, std::string>>& members) {
    std::string out = "{";
    for (const auto& [name, value] : members) {
        // Only the opening brace is there before the first member, so the length tells whether a
        // comma is due.
        if (out.size() > 1) out += ",";
        out += json_quoted(name) + ":" + json_quoted(value);
    }
    return out + "}";
}

bool json_object_members(const std::string& text,
                         std::vector<std::pair<std::string, std::string>>* members,
                         std::string* why) {
    // All or nothing: the list is emptied first and again on failure, so the caller never sees old
    // or partial members. On success *why is left untouched.
    members->clear();
    Parser parser(text);
    if (parser.object(members, why)) return true;
    members->clear();
    return false;
}
