#pragma once

#include <optional>
#include <string>

#include "updater/http.hpp"
#include "updater/settings.hpp"

namespace updater {

// libcurl client: HTTPS only (also after redirects, at most 10), the system trust store plus an optional
// extra CA file, proxies from the environment, a connect timeout and a low-speed limit.
class CurlHttpClient : public HttpClient {
  public:
    CurlHttpClient(std::string user_agent, std::optional<std::string> ca_file, TransferLimits limits);
    std::expected<ResponseHead, std::string> get(const std::string& url, const std::string& accept,
                                                 const ResponseSink& sink) override;

  private:
    std::string user_agent_;
    std::optional<std::string> ca_file_;
    TransferLimits limits_;
};

}  // namespace updater
