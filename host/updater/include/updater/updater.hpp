#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "updater/http.hpp"
#include "updater/install.hpp"
#include "updater/settings.hpp"
#include "updater/version.hpp"

namespace updater {

// A newer release found by a check; `rid` is the handle the page passes back to download it.
struct UpdateDescription {
    uint64_t rid = 0;
    std::string current_version;
    std::string version;
    std::optional<std::string> date;
    std::optional<std::string> body;
    std::string raw_json;  // the manifest exactly as the server sent it
};

// The page's form: {"rid":..,"currentVersion":..,"version":..,"date":..,"body":..,"rawJson":<manifest>}, or
// null when there is no update.
std::string to_json(const std::optional<UpdateDescription>& update);

// One download progress message.
struct ProgressEvent {
    enum class Kind { started, progress, finished };
    Kind kind = Kind::progress;
    std::optional<uint64_t> content_length;  // "Started" only
    uint64_t chunk_length = 0;               // "Progress" only
};

// {"event":"Started","data":{"contentLength":n|null}}, {"event":"Progress","data":{"chunkLength":n}},
// {"event":"Finished"}.
std::string to_json(const ProgressEvent& event);

using ProgressHandler = std::function<void(const ProgressEvent&)>;

class SavedDownload;

// The update component: asks the endpoints for a newer release, then downloads, verifies and installs it.
// Both operations block; callers run them on worker threads. Safe to call from several threads.
class Updater {
  public:
    Updater(Settings settings, std::shared_ptr<HttpClient> http, std::shared_ptr<ReleaseInstaller> installer);

    std::expected<std::optional<UpdateDescription>, std::string> check();
    // Progress messages are sent on the calling thread, in order. The download is saved in the installer's
    // staging folder, within the settings' limits; nothing is unpacked unless the archive's signature
    // verifies and names the offered release, and the staging folder is removed whatever the outcome.
    std::expected<void, std::string> download_and_install(uint64_t rid, const ProgressHandler& progress);

  private:
    struct Found {
        Version version;
        std::string url;
        std::string signature;
    };

    // Downloads into the staging folder, verifies and installs.
    std::expected<void, std::string> install_through(const Found& found, const std::filesystem::path& staging,
                                                     const ProgressHandler& progress);
    std::expected<void, std::string> download(const std::string& url, SavedDownload& file,
                                              const ProgressHandler& progress);

    Settings settings_;
    std::shared_ptr<HttpClient> http_;
    std::shared_ptr<ReleaseInstaller> installer_;
    std::mutex mutex_;  // guards found_ and next_rid_
    std::map<uint64_t, Found> found_;
    uint64_t next_rid_ = 1;
    std::mutex install_mutex_;  // one installation at a time
};

// The User-Agent of update requests.
std::string user_agent();

}  // namespace updater
