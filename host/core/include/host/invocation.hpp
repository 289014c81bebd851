// One call from the page: the command's name, its named JSON arguments and its reply.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "host/reply.hpp"

namespace host {

class Invocation {
  public:
    // `command` is the name used in argument errors: the command's own name, or for a component
    // command the part after "|". `args` must be a JSON object.
    Invocation(std::string command, nlohmann::json args, Reply reply);

    const std::string& command() const { return command_; }
    const nlohmann::json& args() const { return args_; }
    Reply& reply() { return reply_; }

    // The argument `key` as text, or the argument error the call fails with:
    //   "invalid args `{key}` for command `{command}`: {reason}"
    std::expected<std::string, std::string> text(std::string_view key) const;
    // The argument `key` as a whole number from 0 to 2^53 (what a page can send exactly).
    std::expected<std::uint64_t, std::string> unsigned_integer(std::string_view key) const;
    // The argument `key` as true or false.
    std::expected<bool, std::string> boolean(std::string_view key) const;

    // The argument error for `key` with `reason`, for checks of a command's own.
    std::string invalid_args(std::string_view key, std::string_view reason) const;

  private:
    // The value of `key`, or the "missing required key" error.
    std::expected<const nlohmann::json*, std::string> find(std::string_view key) const;

    std::string command_;
    nlohmann::json args_;
    Reply reply_;
};

// What the argument errors say a value is: "null", "boolean `true`", "number `5`", "string \"x\"",
// "array", "object".
std::string describe_json_value(const nlohmann::json& value);

}  // namespace host
