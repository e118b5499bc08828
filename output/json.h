// The little JSON that tile containers carry: an object whose members are
// strings (the metadata of a tile set), written, and read back from files
// that other programs may have written.
#pragma once

#include <string>
#include <utility>
#include <vector>

// text as a JSON string, quotes included. Chart headers are often Latin-1:
// a byte that starts no valid UTF-8 sequence is taken as a Latin-1 character,
// so the result is always valid UTF-8.
std::string json_quoted(const std::string& text);

// The object {"name": "value", ...} of the pairs, in their order.
std::string json_object_of(const std::vector<std::pair<std::string, std::string>>& members);

// The members of the JSON object in text, in their order: a string value as
// its text (UTF-8), any other value (number, array, object, true, false,
// null) as its JSON text. false with *why when text is not one JSON object
// (or nests deeper than 64 levels).
bool json_object_members(const std::string& text,
                         std::vector<std::pair<std::string, std::string>>* members,
                         std::string* why);
