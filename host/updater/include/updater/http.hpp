#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace updater {

// What is known of a response once its headers are in (after every redirect).
struct ResponseHead {
    long status = 0;
    std::optional<uint64_t> content_length;  // absent when the header is missing or not a number
};

// Receives one response. `on_head` comes once, before any body chunk; `on_chunk` once per received piece of
// the body. Either one returning false stops the transfer without an error of the client's: the receiver
// knows why it wanted no more.
struct ResponseSink {
    std::function<bool(const ResponseHead&)> on_head;
    std::function<bool(std::span<const char>)> on_chunk;
};

// HTTPS GET behind a seam so the update logic can be tested against any server. Blocks until the transfer
// ends; calls the sink on the calling thread. The error is one line for the user.
class HttpClient {
  public:
    virtual ~HttpClient() = default;
    virtual std::expected<ResponseHead, std::string> get(const std::string& url, const std::string& accept,
                                                         const ResponseSink& sink) = 0;
};

// Reads a Content-Length value: an unsigned decimal number, else nothing.
std::optional<uint64_t> parse_content_length(std::string_view value);

}  // namespace updater
