/*
 * Runs an update from asking the endpoints to handing a verified archive to the installer. check
 * stores the release it finds under a number, the rid, and download_and_install takes that number,
 * so url and signature come from the stored entry and not from the caller. The download goes to a
 * file in a staging folder, is mapped, verified, matched to the offered version and only then
 * installed. mutex_ guards the stored releases and the rid counter, while install_mutex_ lets one
 * install run at a time.
 */
#include "updater/updater.hpp"

#include <nlohmann/json.hpp>

#include "saved_download.hpp"
#include "updater/endpoint.hpp"
#include "updater/manifest.hpp"
#include "updater/minisign.hpp"
#include "updater/signed_release.hpp"

namespace updater {

using nlohmann::json;

namespace {

// Writes a missing value as an explicit null, so the key is present either way.
json optional_text(const std::optional<std::string>& value) {
    return value ? json(*value) : json(nullptr);
}

bool is_success(long status) {
    return status >= 200 && status <= 299;
}

// What one endpoint answered: a manifest, nothing worth remembering (non-2xx), "no update" (204), or an
// error.
struct EndpointAnswer {
    // `manifest` is filled only for Kind::manifest and `error` only for Kind::error.
    enum class Kind { manifest, skipped, no_update, error };
    Kind kind;
    std::optional<Manifest> manifest;
    std::string error;
};

// "512 MiB" reads better than its bytes; a limit that is no whole number of MiB is given in bytes.
std::string size_text(uint64_t bytes) {
    constexpr uint64_t kMiB = uint64_t{1} << 20;
    // 536870912 bytes become "512 MiB", and 1500000 stays "1500000 bytes". The first test keeps 0
    // from being shown as "0 MiB".
    if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    return std::to_string(bytes) + " bytes";
}

EndpointAnswer ask_endpoint(HttpClient& http, const std::string& url, uint64_t max_bytes) {
    std::string body;
    bool too_large = false;
    // Both callbacks return false to stop the body. The first turns away answers whose body is of
    // no use and those that announce too large a size.
    ResponseSink sink{[&](const ResponseHead& head) {
                          if (!is_success(head.status) || head.status == 204) return false;
                          too_large = head.content_length && *head.content_length > max_bytes;
                          return !too_large;
                      },
                      [&](std::span<const char> chunk) {
                          // The announced length may be absent or wrong, so the real size is
                          // counted too. Testing before appending keeps `body` within `max_bytes`.
                          too_large = body.size() + chunk.size() > max_bytes;
                          if (!too_large) body.append(chunk.data(), chunk.size());
                          return !too_large;
                      }};
    auto head = http.get(url, "application/json", sink);
    if (!head) return {EndpointAnswer::Kind::error, std::nullopt, head.error()};
    // 204 is itself a 2xx status, so it has to be handled before the general test; otherwise its
    // empty body would be parsed as a manifest.
    if (head->status == 204) return {EndpointAnswer::Kind::no_update, std::nullopt, {}};
    if (!is_success(head->status)) return {EndpointAnswer::Kind::skipped, std::nullopt, {}};
    // A body cut short by a callback must not reach the parser, which would report it as broken
    // JSON instead of too large.
    if (too_large) {
        return {EndpointAnswer::Kind::error, std::nullopt,
                "Invalid release JSON: the response is larger than " + size_text(max_bytes)};
    }
    auto manifest = parse_manifest(body);
    if (!manifest) return {EndpointAnswer::Kind::error, std::nullopt, manifest.error()};
    return {EndpointAnswer::Kind::manifest, std::move(*manifest), {}};
}

}  // namespace

std::string user_agent() {
    // The two literals are joined at compile time, so TESSALY_VERSION has to be defined as a
    // quoted string.
    return "tessaly-updater/" TESSALY_VERSION;
}

std::string to_json(const std::optional<UpdateDescription>& update) {
    if (!update) return "null";
    json head = json::object();
    head["rid"] = update->rid;
    head["currentVersion"] = update->current_version;
    head["version"] = update->version;
    head["date"] = optional_text(update->date);
    head["body"] = optional_text(update->body);
    // The manifest goes in as the server wrote it (it parsed as JSON, so it splices in as a value).
    std::string text = head.dump();
    // Removes the closing brace so that one more member can be added: {"a":1} becomes
    // {"a":1,"rawJson":...}. The comma is right because `head` has members at this point.
    text.pop_back();
    return text + ",\"rawJson\":" + update->raw_json + "}";
}

std::string to_json(const ProgressEvent& event) {
    switch (event.kind) {
        case ProgressEvent::Kind::started: {
            // A server that sends no length gives null here, so the receiver must cope with an
            // unknown total.
            json length = event.content_length ? json(*event.content_length) : json(nullptr);
            return json{{"event", "Started"}, {"data", {{"contentLength", length}}}}.dump();
        }
        case ProgressEvent::Kind::progress:
            return json{{"event", "Progress"}, {"data", {{"chunkLength", event.chunk_length}}}}.dump();
        case ProgressEvent::Kind::finished:
            return json{{"event", "Finished"}}.dump();
    }
    // Reached only if `kind` holds a value outside the enum.
    return "null";
}

Updater::Updater(Settings settings, std::shared_ptr<HttpClient> http,
                 std::shared_ptr<ReleaseInstaller> installer)
    : settings_(std::move(settings)), http_(std::move(http)), installer_(std::move(installer)) {}

std::expected<std::optional<UpdateDescription>, std::string> Updater::check() {
    std::optional<Manifest> manifest;
    std::optional<std::string> last_error;
    // Endpoints are asked in order until one gives a manifest, which is used even if it turns out
    // not to be newer. An error or a skipped answer moves on to the next.
    for (const auto& endpoint : settings_.endpoints) {
        auto answer =
            ask_endpoint(*http_, fill_endpoint(endpoint, settings_), settings_.limits.max_manifest_bytes);
        // A 204 ends the search with "no update", even if an earlier endpoint failed.
        if (answer.kind == EndpointAnswer::Kind::no_update) return std::nullopt;
        if (answer.kind == EndpointAnswer::Kind::error) last_error = answer.error;
        if (answer.kind == EndpointAnswer::Kind::manifest) {
            manifest = std::move(answer.manifest);
            break;
        }
    }
    // The most recent error is the one reported; the general text appears only when no endpoint
    // gave an error, for example when all were skipped.
    if (!manifest)
        return std::unexpected(
            last_error.value_or("Could not fetch a valid release JSON from the update endpoints"));

    auto current = parse_version(settings_.current_version);
    // Compared before the download is picked, so an old release without a file for this platform
    // counts as "no update" and not as an error.
    if (!current || compare(manifest->version, *current) != std::strong_ordering::greater)
        return std::nullopt;
    auto download = pick_download(*manifest, platform_keys(settings_));
    if (!download) return std::unexpected(download.error());

    // The 0 is a placeholder for the rid, which is assigned below under the lock.
    UpdateDescription update{0,
                             settings_.current_version,
                             manifest->version.to_string(),
                             manifest->pub_date,
                             manifest->notes,
                             manifest->raw_json};
    // Taken only now, so the lock is not held during the network requests. Number and entry are
    // made in one step, so concurrent checks get different rids.
    std::lock_guard lock(mutex_);
    update.rid = next_rid_++;
    found_.emplace(update.rid, Found{manifest->version, download->url, download->signature});
    return update;
}

std::expected<void, std::string> Updater::download(const std::string& url, SavedDownload& file,
                                                   const ProgressHandler& progress) {
    const uint64_t max_bytes = settings_.limits.max_archive_bytes;
    std::optional<uint64_t> total;
    // Bytes already saved; it is compared with the limit and also tells whether the first chunk is
    // still to come.
    uint64_t received = 0;
    std::optional<std::string> refused;  // why the body was cut short, when it was
    const std::string too_large = "Failed to download the update: it is larger than " + size_text(max_bytes);
    ResponseSink sink{[&](const ResponseHead& head) {
                          total = head.content_length;
                          // `refused` stays empty for a bad status, so the code after the request
                          // reports the status itself.
                          if (!is_success(head.status)) return false;
                          if (total && *total > max_bytes) refused = too_large;
                          return !refused;
                      },
                      [&](std::span<const char> chunk) {
                          // Checked before writing, so the file does not grow past the limit even
                          // when the server announced no length or a smaller one.
                          if (received + chunk.size() > max_bytes) {
                              refused = too_large;
                              return false;
                          }
                          if (auto saved = file.write(chunk); !saved) {
                              refused = saved.error();
                              return false;
                          }
                          // Started is sent with the first saved chunk and not with the response
                          // head, so a failing status or an over-long announcement does not show
                          // as a started download.
                          if (received == 0) progress({ProgressEvent::Kind::started, total, 0});
                          received += chunk.size();
                          progress({ProgressEvent::Kind::progress, std::nullopt, chunk.size()});
                          return true;
                      }};
    auto head = http_->get(url, "application/octet-stream", sink);
    if (!head) return std::unexpected(head.error());
    // Tested before the status, because a refusal happens on a 2xx answer that would otherwise
    // pass for a complete download.
    if (refused) return std::unexpected(*refused);
    if (!is_success(head->status)) {
        return std::unexpected("Failed to download the update: the server answered with status " +
                               std::to_string(head->status));
    }
    // Finished means that all bytes are saved; verification and installation follow and can still
    // fail.
    progress({ProgressEvent::Kind::finished, std::nullopt, 0});
    return {};
}

std::expected<void, std::string> Updater::download_and_install(uint64_t rid,
                                                               const ProgressHandler& progress) {
    std::optional<Found> found;
    {
        std::lock_guard lock(mutex_);
        // The entry is copied out, so the lock is free during the download and other calls can go
        // on. It also stays in the map, so the same rid can be tried again after a failure.
        if (auto it = found_.find(rid); it != found_.end()) found = it->second;
    }
    if (!found) return std::unexpected("Unknown update handle " + std::to_string(rid));

    auto staging = installer_->stage();
    if (!staging) return std::unexpected(staging.error());
    // The work sits in its own function so that its early returns all lead back to the cleanup,
    // and so that the file is unmapped and closed before its folder is discarded.
    auto installed = install_through(*found, *staging, progress);
    installer_->discard(*staging);  // the download and anything unpacked, whatever happened
    return installed;
}

std::expected<void, std::string> Updater::install_through(const Found& found,
                                                          const std::filesystem::path& staging,
                                                          const ProgressHandler& progress) {
    auto file = SavedDownload::create(staging / kDownloadFile);
    if (!file) return std::unexpected(file.error());
    if (auto downloaded = download(found.url, *file, progress); !downloaded) return downloaded;
    // Verification and installation both use this one range, which is valid only while `file`
    // lives, that is, to the end of this function.
    auto archive = file->map();
    if (!archive) return std::unexpected(archive.error());
    auto comment = verify_minisign(settings_.pubkey, found.signature, *archive);
    if (!comment) return std::unexpected(comment.error());
    const auto running = parse_version(settings_.current_version);  // checked with the settings
    // Runs after the verification, because only then are the words of the comment proven. The
    // version is the one stored by check, and the file name comes from the stored url.
    if (auto bound = check_signed_release(*comment, found.version, download_file_name(found.url), *running);
        !bound) {
        return bound;
    }
    // Held until install returns. Downloads and verification happen outside it, so they may
    // overlap while the installs themselves queue.
    std::lock_guard lock(install_mutex_);
    return installer_->install(staging, *archive);
}

}  // namespace updater
