#pragma once

#include <optional>
#include <string>

#include "updater/http.hpp"

namespace updater {

// libcurl client: HTTPS only (also after redirects, at most 10), the system trust store plus an optional
// extra CA file, proxies from the environment, no time limit.
class CurlHttpClient : public HttpClient {
  public:
    CurlHttpClient(std::string user_agent, std::optional<std::string> ca_file);
    std::expected<ResponseHead, std::string> get(const std::string& url, const std::string& accept,
                                                 const ResponseSink& sink) override;

  private:
    std::string user_agent_;
    std::optional<std::string> ca_file_;
};

}  // namespace updater
