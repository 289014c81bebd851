/*
 * Gives typed access to the JSON arguments of one command. Each typed getter looks the key up
 * through find and then tests the JSON type itself, so a wrong argument becomes an error text
 * instead of an exception or a silent conversion. The error names the key, the command and what
 * was found in place of the expected type.
 */
#include "host/invocation.hpp"

#include <utility>

namespace host {

namespace {

// 2^53: a double, the number type of JavaScript, holds every whole number up to here exactly.
// Above it neighbours merge: 2^53 + 1 rounds to 2^53.
constexpr std::uint64_t kLargestExactInteger = std::uint64_t{1} << 53;

}  // namespace

Invocation::Invocation(std::string command, nlohmann::json args, Reply reply)
    : command_(std::move(command)), args_(std::move(args)), reply_(std::move(reply)) {}

std::string Invocation::invalid_args(std::string_view key, std::string_view reason) const {
    return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(reason);
}

std::expected<const nlohmann::json*, std::string> Invocation::find(std::string_view key) const {
    // For a JSON value that is not an object the library returns end(), so such arguments read as
    // a missing key.
    const auto it = args_.find(key);
    if (it == args_.end()) {
        return std::unexpected(
            invalid_args(key, "command " + command_ + " missing required key " + std::string(key)));
    }
    // The pointer leads into args_, so it must not outlive this Invocation.
    return &*it;
}

std::expected<std::string, std::string> Invocation::text(std::string_view key) const {
    auto value = find(key);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_string()) {
        return std::unexpected(
            invalid_args(key, "invalid type: " + describe_json_value(**value) + ", expected a string"));
    }
    return (*value)->get<std::string>();
}

std::expected<std::uint64_t, std::string> Invocation::unsigned_integer(std::string_view key) const {
    auto value = find(key);
    if (!value) return std::unexpected(value.error());
    const nlohmann::json& number = **value;
    // The parser stores 3 as unsigned, -1 as signed and 3.0 as a float, so the last two are
    // refused, not converted. A number above the limit gets the same error text.
    if (number.is_number_unsigned() && number.get<std::uint64_t>() <= kLargestExactInteger) {
        return number.get<std::uint64_t>();
    }
    return std::unexpected(
        invalid_args(key, "invalid type: " + describe_json_value(number) + ", expected an unsigned integer"));
}

std::expected<bool, std::string> Invocation::boolean(std::string_view key) const {
    auto value = find(key);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_boolean()) {
        return std::unexpected(
            invalid_args(key, "invalid type: " + describe_json_value(**value) + ", expected a boolean"));
    }
    return (*value)->get<bool>();
}

std::string describe_json_value(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float:
            return "number `" + value.dump() + "`";
        case nlohmann::json::value_t::string:
            // dump adds the quotes and escapes, so the text appears as it would in JSON.
            return "string " + value.dump();
        case nlohmann::json::value_t::array:
            return "array";
        default:
            return "object";
    }
}

}  // namespace host
