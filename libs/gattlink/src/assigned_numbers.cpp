#include "assigned_numbers.hpp"

#include <algorithm>
#include <span>

#include "gattlink/names.hpp"

namespace gattlink {
namespace {

struct NumberText {
    std::uint16_t number;
    std::string_view text;
};

#include "assigned_numbers.inc"

constexpr bool ascending(std::span<const NumberText> rows) {
    return std::ranges::adjacent_find(rows, std::ranges::greater_equal{}, &NumberText::number) == rows.end();
}
static_assert(ascending(kAppearanceCategories) && ascending(kAppearanceSubcategories) &&
                  ascending(kUnitSymbols) && ascending(kBodySensorLocations) && ascending(kFormatNames),
              "data/assigned_numbers.json keeps each table's numbers ascending");

std::optional<std::string_view> find(std::span<const NumberText> rows, std::uint16_t number) {
    const auto row = std::ranges::lower_bound(rows, number, {}, &NumberText::number);
    if (row == rows.end() || row->number != number) return std::nullopt;
    return row->text;
}

}  // namespace

std::optional<std::string_view> appearance_name(std::uint16_t appearance) {
    if (auto subcategory = find(kAppearanceSubcategories, appearance)) return subcategory;
    return find(kAppearanceCategories, appearance >> 6);
}

std::optional<std::string_view> unit_symbol(std::uint16_t unit) {
    return find(kUnitSymbols, unit);
}

std::optional<std::string_view> body_sensor_location(std::uint8_t location) {
    return find(kBodySensorLocations, location);
}

std::optional<std::string_view> format_name(std::uint8_t format) {
    return find(kFormatNames, format);
}

}  // namespace gattlink
