/*
 * Pins the exact text that the JSON writers append to a caller's string: member order, null for
 * absent values, integer limits and empty containers. Calls to key and value chain, and end writes
 * the closing brace or bracket before the text is compared.
 */
#include "gattlink/json.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "gattlink/types.hpp"

namespace gattlink {
namespace {

TEST(JsonObject, WritesMembersInTheOrderWrittenWithAbsentValuesAsNull) {
    std::string out = "prefix ";
    json::Object object(out);
    object.key("text").value("a\"b").key("none").value(std::optional<std::string>());
    object.key("some").value(std::optional<std::int16_t>(-4)).key("flag").value(false);
    object.key("list").value(std::vector<std::string>{"x", "y"}).key("empty").value(std::vector<int>{});
    // The record becomes a nested object, while Raw text goes in as it stands, without quotes or
    // escapes.
    object.key("record").value(BleLinkInfo{.mtu = 247}).key("raw").value(json::Raw{"[1,[2]]"});
    object.key(std::string("0000180d-0000-1000-8000-00805f9b34fb")).value(nullptr);
    object.end();
    EXPECT_EQ(out, R"(prefix {"text":"a\"b","none":null,"some":-4,"flag":false,"list":["x","y"],"empty":[],)"
                   R"("record":{"mtu":247},"raw":[1,[2]],"0000180d-0000-1000-8000-00805f9b34fb":null})");
}

TEST(JsonObject, WritesEveryWholeNumberInFull) {
    std::string out;
    json::Array numbers(out);
    numbers.value(std::numeric_limits<std::int64_t>::min()).value(std::numeric_limits<std::uint64_t>::max());
    // std::int8_t is a character type on common platforms, so -128 shows that it is written as a
    // number.
    numbers.value(std::uint16_t{65535}).value(std::int8_t{-128}).value(std::optional<int>());
    numbers.end();
    EXPECT_EQ(out, "[-9223372036854775808,18446744073709551615,65535,-128,null]");
}

TEST(JsonObject, AnEmptyObjectAndArrayAreBracesAlone) {
    std::string out;
    json::Object(out).end();
    json::Array(out).end();
    EXPECT_EQ(out, "{}[]");
}

}  // namespace
}  // namespace gattlink
