/*
 * Performs one blocking HTTPS GET per call through libcurl and streams the answer to the caller's
 * sink. During the transfer curl calls on_header and on_body, which share one Transfer record on
 * the stack of get. The sink receives the head once, before the first body bytes, or after the
 * transfer when there was no body. A sink that answers false ends the transfer early, which counts
 * as success; transport failures come back as one line of text.
 */
#include "updater/curl_http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>
#include <mutex>

namespace updater {

// Accepts only a whole decimal number that fits 64 bits: "1024" gives 1024, while "12 ", "-1" or
// an overflowing number gives nothing. from_chars stops at the first other character, so the end
// pointer is checked too.
std::optional<uint64_t> parse_content_length(std::string_view value) {
    uint64_t length = 0;
    if (value.empty()) return std::nullopt;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (ec != std::errc{} || end != value.data() + value.size()) return std::nullopt;
    return length;
}

namespace {

struct Transfer {
    CURL* curl;
    const ResponseSink& sink;
    std::optional<std::string> content_length;
    bool head_sent = false;
    // Tells a stop asked for by the sink from other write errors, which curl reports with the same
    // code.
    bool stopped = false;
    ResponseHead head;
};

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool starts_with_icase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), s.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

// Headers of every response pass here, redirects included; a status line starts a new response.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    constexpr std::string_view kLength = "content-length:";
    if (line.starts_with("HTTP/")) {
        // Without the reset, a redirect with length 154 followed by an answer without a length
        // would report 154 for the final body.
        t.content_length.reset();
    } else if (starts_with_icase(line, kLength)) {
        t.content_length = std::string(trim(line.substr(kLength.size())));
    }
    return size * count;
}

// Called for every body chunk and again after the transfer; head_sent lets only the first call
// through. By then the status is that of the final response, not of a redirect that was followed.
void deliver_head(Transfer& t) {
    if (t.head_sent) return;
    t.head_sent = true;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &t.head.status);
    if (t.content_length) t.head.content_length = parse_content_length(*t.content_length);
    if (t.sink.on_head && !t.sink.on_head(t.head)) t.stopped = true;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    deliver_head(t);
    if (!t.stopped && t.sink.on_chunk && !t.sink.on_chunk(std::span<const char>(data, size * count))) {
        t.stopped = true;
    }
    return t.stopped ? 0 : size * count;  // any count other than the one given ends the transfer
}

// curl names both limits "timed out" with figures of the moment; the user is told which limit it was.
std::string timeout_reason(CURL* c, const TransferLimits& limits) {
    curl_off_t secure_since = 0;
    curl_easy_getinfo(c, CURLINFO_APPCONNECT_TIME_T, &secure_since);
    // The handshake time stays 0 until TLS is up, so 0 means the connect limit struck, by default
    // "no secure connection within 30 s"; otherwise it was the low-speed limit.
    if (secure_since == 0) {
        return "no secure connection within " + std::to_string(limits.connect_timeout.count()) + " s";
    }
    return "less than " + std::to_string(limits.low_speed_bytes) + " bytes a second for " +
           std::to_string(limits.low_speed_time.count()) + " s";
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

CurlHttpClient::CurlHttpClient(std::string user_agent, std::optional<std::string> ca_file,
                               TransferLimits limits)
    : user_agent_(std::move(user_agent)), ca_file_(std::move(ca_file)), limits_(limits) {
    // curl's global setup has to precede the first handle. The flag is shared by all clients, and
    // one constructed meanwhile waits for the setup to end.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// HTTP error statuses are not failures here: a 404 comes back as a head, so the caller must look
// at its status.
std::expected<ResponseHead, std::string> CurlHttpClient::get(const std::string& url,
                                                             const std::string& accept,
                                                             const ResponseSink& sink) {
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return std::unexpected("Failed to fetch " + url + ": could not start an HTTP transfer");
    const std::string accept_header = "Accept: " + accept;
    std::unique_ptr<curl_slist, SlistDeleter> headers(curl_slist_append(nullptr, accept_header.c_str()));
    char error[CURL_ERROR_SIZE] = {};
    Transfer transfer{curl.get(), sink, {}, false, false, {}};

    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);  // unlimited by default before curl 8.3
    curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent_.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // transfers run on worker threads
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits_.connect_timeout.count()));
    // These two options work as a pair. No limit is set on the total time, so a large download
    // that stays fast enough may run as long as it needs.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(limits_.low_speed_bytes));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits_.low_speed_time.count()));
    if (ca_file_) curl_easy_setopt(c, CURLOPT_CAINFO, ca_file_->c_str());

    CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_WRITE_ERROR && transfer.stopped) return transfer.head;
    if (rc == CURLE_OPERATION_TIMEDOUT)
        return std::unexpected("Failed to fetch " + url + ": " + timeout_reason(c, limits_));
    if (rc != CURLE_OK) {
        std::string reason = error[0] ? error : curl_easy_strerror(rc);
        return std::unexpected("Failed to fetch " + url + ": " + reason);
    }
    // A response without a body never reaches on_body, so its head is delivered here.
    deliver_head(transfer);
    return transfer.head;
}

}  // namespace updater
