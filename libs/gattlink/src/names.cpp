#include "gattlink/names.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "gattlink/json.hpp"

namespace gattlink {

namespace {

struct ShortName {
    std::uint16_t number;
    std::string_view name;
};

struct LongName {
    std::string_view uuid;  // canonical text
    std::string_view name;
};

#include "bluetooth_names.inc"

std::optional<std::string_view> find_short(std::span<const ShortName> rows, std::uint16_t number) {
    const auto row = std::ranges::lower_bound(rows, number, {}, &ShortName::number);
    if (row == rows.end() || row->number != number) return std::nullopt;
    return row->name;
}

}  // namespace

std::optional<std::string_view> uuid_name(const Uuid& uuid) {
    if (const auto number = uuid.to_u16()) return find_short(kShortUuidNames, *number);
    const std::string text = uuid.to_string();
    const auto row = std::ranges::lower_bound(kLongUuidNames, text, {}, &LongName::uuid);
    if (row == std::end(kLongUuidNames) || row->uuid != text) return std::nullopt;
    return row->name;
}

std::optional<std::string_view> company_name(std::uint16_t company_id) {
    return find_short(kCompanyNames, company_id);
}

const std::string& uuid_names_json() {
    static const std::string json = [] {
        std::string out;
        json::Object names(out);
        for (const ShortName& row : kShortUuidNames)
            names.key(Uuid::from_u16(row.number).to_string()).value(row.name);
        for (const LongName& row : kLongUuidNames) names.key(row.uuid).value(row.name);
        names.end();
        return out;
    }();
    return json;
}

}  // namespace gattlink
