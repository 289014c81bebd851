/*
 * Checks that slices of an Emissions collection come out as comma-joined text, ready to be put
 * between the brackets of a batch.
 */
#include "host/emissions.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "host/bridge_script.hpp"

namespace host {
namespace {

// Ranges are half-open: {1, 3} gives the second and third emissions, and {2, 2} gives empty text.
// The comma inside the payload "x,y" shows that boundaries are not found by looking for commas.
TEST(Emissions, AnyRangeIsTheEmissionsOfItsListenersJoinedAsABatchJoinsThem) {
    constexpr std::uint64_t kBoth[] = {3, 14};
    constexpr std::uint64_t kOne[] = {15};
    Emissions emissions;
    emissions.add(kBoth, R"({"n":1})");
    emissions.add(kOne, "[]");
    emissions.add(kBoth, "\"x,y\"");
    ASSERT_EQ(emissions.size(), 3u);
    const struct {
        std::size_t first, last;
        std::string_view text;
    } cases[] = {
        {0, 1, R"([[3,14],{"n":1}])"},         {1, 2, "[[15],[]]"},
        {2, 3, R"([[3,14],"x,y"])"},           {0, 3, R"([[3,14],{"n":1}],[[15],[]],[[3,14],"x,y"])"},
        {1, 3, R"([[15],[]],[[3,14],"x,y"])"}, {2, 2, ""},
    };
    // Reads overlapping ranges from one object, so range must leave the collection unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << ".." << c.last);
        EXPECT_EQ(emissions.range(c.first, c.last), c.text);
    }
    // One truth for the form of an emission.
    EXPECT_EQ(emissions.range(0, 1), emission(kBoth, R"({"n":1})"));
}

}  // namespace
}  // namespace host
