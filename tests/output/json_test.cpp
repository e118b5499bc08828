// The JSON of tile set metadata: what we write is valid UTF-8 JSON whatever
// the chart's text, and what other writers' files hold is read or refused.
#include <gtest/gtest.h>

#include "output/json.h"

namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

TEST(Json, QuotedTextIsValidUtf8) {
    const struct {
        std::string text, quoted;
    } cases[] = {
        {"plain", "\"plain\""},
        {"a \"quote\" and \\", "\"a \\\"quote\\\" and \\\\\""},
        {"line\nend\ttab\r", "\"line\\nend\\ttab\\r\""},
        {std::string("nul\0bell\x07", 9), "\"nul\\u0000bell\\u0007\""},
        // UTF-8 stays; a Latin-1 byte becomes its UTF-8 character.
        {"\xC2\xA9 NOAA", "\"\xC2\xA9 NOAA\""},
        {"\xA9 LINZ", "\"\xC2\xA9 LINZ\""},
        {"caf\xE9", "\"caf\xC3\xA9\""},
        // An overlong form and a cut sequence are no UTF-8 either.
        {"\xC0\xAF", "\"\xC3\x80\xC2\xAF\""},
        {"\xE2\x82", "\"\xC3\xA2\xC2\x82\""},
        {"\xF0\x9F\x8C\x8A wave", "\"\xF0\x9F\x8C\x8A wave\""},
    };
    // Bytes that are not UTF-8 are turned one at a time: 0xC0 0xAF is expected as C3 80 C2 AF, two
    // characters, and the cut E2 82 as C3 A2 C2 82, so no byte is dropped.
    for (const auto& c : cases) EXPECT_EQ(json_quoted(c.text), c.quoted) << c.text;
}

TEST(Json, ObjectWrittenAndReadBack) {
    // Order counts here, as the members are a vector of pairs. The last pair has an empty name and
    // an empty value, and must survive the round trip too.
    const Members members = {{"name", "set"}, {"attribution", "\xC2\xA9 \"x\"\n"}, {"", ""}};
    const std::string text = json_object_of(members);
    EXPECT_EQ(text, "{\"name\":\"set\",\"attribution\":\"\xC2\xA9 \\\"x\\\"\\n\",\"\":\"\"}");
    Members back;
    std::string why;
    ASSERT_TRUE(json_object_members(text, &back, &why)) << why;
    EXPECT_EQ(back, members);
    EXPECT_EQ(json_object_of({}), "{}");
}

TEST(Json, OtherWritersObjects) {
    const struct {
        std::string text;
        Members members;
    } cases[] = {
        {" { } ", {}},
        {"{\"minzoom\": 3, \"bounds\": [-1.5, 2e3, 0, -0.25], \"ok\": true, \"none\": null}",
         {{"minzoom", "3"}, {"bounds", "[-1.5, 2e3, 0, -0.25]"}, {"ok", "true"}, {"none", "null"}}},
        {"{\"vector_layers\":[{\"id\":\"a\",\"fields\":{\"b\":\"String\"}}],\"n\":\"\\u00e9\\ud83c\\udf0a\\/\"}",
         {{"vector_layers", "[{\"id\":\"a\",\"fields\":{\"b\":\"String\"}}]"},
          {"n", "\xC3\xA9\xF0\x9F\x8C\x8A/"}}},
        // A lone surrogate has no UTF-8: the replacement character.
        {"{\"s\":\"\\ud800x\"}", {{"s", "\xEF\xBF\xBDx"}}},
    };
    for (const auto& c : cases) {
        Members got;
        std::string why;
        ASSERT_TRUE(json_object_members(c.text, &got, &why)) << c.text << ": " << why;
        EXPECT_EQ(got, c.members) << c.text;
    }
}

// 01 is refused for want of a ',' or '}' because the number ends after its leading 0, and the 1
// then stands where a separator belongs.
TEST(Json, DamagedObjectsRefused) {
    std::string deep = "{\"a\":";
    // None of these brackets is closed, yet the reason wanted is the depth and not the missing
    // end, so the reader has to check the depth on the way down.
    for (int i = 0; i < 100; ++i) deep += "[";
    const struct {
        std::string text, why;
    } cases[] = {
        {"", "the metadata is not a JSON object"},
        {"[1]", "the metadata is not a JSON object"},
        {"{\"a\":1", "the JSON object lacks a ',' or '}'"},
        {"{\"a\" 1}", "a member of the JSON object has no ':'"},
        {"{\"a\":\"b}", "a JSON string is not closed"},
        {"{\"a\":\"b\nc\"}", "a JSON string holds a control character"},
        {"{\"a\":\"\\x\"}", "a JSON string has a bad escape"},
        {"{\"a\":\"\\u12g4\"}", "a JSON string has a bad \\u escape"},
        {"{\"a\":01}", "the JSON object lacks a ',' or '}'"},
        {"{\"a\":-}", "a JSON value is not valid"},
        {"{\"a\":1.}", "a JSON number is not valid"},
        {"{\"a\":tru}", "a JSON value is not valid"},
        {"{\"a\":[1,}", "a JSON value is not valid"},
        {"{1:2}", "a JSON string was expected"},
        {"{} x", "text follows the JSON object"},
        {deep, "the JSON metadata nests too deep"},
    };
    for (const auto& c : cases) {
        // Filled beforehand, so that the empty check below shows that a refusal clears what the
        // caller passed in.
        Members got = {{"left", "over"}};
        std::string why;
        EXPECT_FALSE(json_object_members(c.text, &got, &why)) << c.text;
        EXPECT_EQ(why, c.why) << c.text;
        EXPECT_TRUE(got.empty());
    }
}

}  // namespace
