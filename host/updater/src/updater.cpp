/*
 * Finds, downloads and installs updates, and writes the results as JSON text. check asks the
 * endpoints in turn, compares versions and files the chosen download under a numeric handle, the
 * rid. download_and_install later takes that rid, fetches the archive into memory, verifies its
 * signature and only then hands the same bytes to the installer. One mutex guards the table of
 * handles and another keeps installs from overlapping.
 */
#include "updater/updater.hpp"

#include <nlohmann/json.hpp>

#include "updater/endpoint.hpp"
#include "updater/manifest.hpp"
#include "updater/minisign.hpp"

namespace updater {

using nlohmann::json;

namespace {

json optional_text(const std::optional<std::string>& value) {
    return value ? json(*value) : json(nullptr);
}

bool is_success(long status) {
    return status >= 200 && status <= 299;
}

// What one endpoint answered: a manifest, nothing worth remembering (non-2xx), "no update" (204), or an
// error.
struct EndpointAnswer {
    enum class Kind { manifest, skipped, no_update, error };
    Kind kind;
    std::optional<Manifest> manifest;
    std::string error;
};

EndpointAnswer ask_endpoint(HttpClient& http, const std::string& url) {
    std::string body;
    // The first callback says whether the body is wanted, which is so for a 2xx status other than
    // 204; the second gathers the chunks that parse_manifest reads as a whole.
    ResponseSink sink{[](const ResponseHead& head) { return is_success(head.status) && head.status != 204; },
                      [&body](std::span<const char> chunk) { body.append(chunk.data(), chunk.size()); }};
    auto head = http.get(url, "application/json", sink);
    if (!head) return {EndpointAnswer::Kind::error, std::nullopt, head.error()};
    // 204 is itself a 2xx status, so it has to be singled out before the general success test.
    if (head->status == 204) return {EndpointAnswer::Kind::no_update, std::nullopt, {}};
    if (!is_success(head->status)) return {EndpointAnswer::Kind::skipped, std::nullopt, {}};
    auto manifest = parse_manifest(body);
    if (!manifest) return {EndpointAnswer::Kind::error, std::nullopt, manifest.error()};
    return {EndpointAnswer::Kind::manifest, std::move(*manifest), {}};
}

}  // namespace

std::string user_agent() {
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
    // Drops the closing brace so that one more member can be added by hand: {"rid":1} would become
    // {"rid":1,"rawJson":...}. The comma is valid because `head` is never empty. raw_json must be
    // exactly one JSON value, which is why parse_manifest strips the byte order mark.
    text.pop_back();
    return text + ",\"rawJson\":" + update->raw_json + "}";
}

std::string to_json(const ProgressEvent& event) {
    switch (event.kind) {
        case ProgressEvent::Kind::started: {
            // An unknown length is sent as null, so a listener can tell it from a length of zero.
            json length = event.content_length ? json(*event.content_length) : json(nullptr);
            return json{{"event", "Started"}, {"data", {{"contentLength", length}}}}.dump();
        }
        case ProgressEvent::Kind::progress:
            return json{{"event", "Progress"}, {"data", {{"chunkLength", event.chunk_length}}}}.dump();
        case ProgressEvent::Kind::finished:
            return json{{"event", "Finished"}}.dump();
    }
    return "null";
}

Updater::Updater(Settings settings, std::shared_ptr<HttpClient> http,
                 std::shared_ptr<ReleaseInstaller> installer)
    : settings_(std::move(settings)), http_(std::move(http)), installer_(std::move(installer)) {}

// The first endpoint with a manifest or a 204 ends the search; skipped and failed ones pass the
// turn to the next. An error is reported only if no endpoint gives a manifest, and then it is the
// last one seen.
std::expected<std::optional<UpdateDescription>, std::string> Updater::check() {
    std::optional<Manifest> manifest;
    std::optional<std::string> last_error;
    for (const auto& endpoint : settings_.endpoints) {
        auto answer = ask_endpoint(*http_, fill_endpoint(endpoint, settings_));
        if (answer.kind == EndpointAnswer::Kind::no_update) return std::nullopt;
        if (answer.kind == EndpointAnswer::Kind::error) last_error = answer.error;
        if (answer.kind == EndpointAnswer::Kind::manifest) {
            manifest = std::move(answer.manifest);
            break;
        }
    }
    if (!manifest)
        return std::unexpected(
            last_error.value_or("Could not fetch a valid release JSON from the update endpoints"));

    auto current = parse_version(settings_.current_version);
    // An equal or older release is an ordinary "no update", not an error. Since this comes before
    // pick_download, a release that lacks this platform matters only when it is newer.
    if (!current || compare(manifest->version, *current) != std::strong_ordering::greater)
        return std::nullopt;
    auto download = pick_download(*manifest, platform_keys(settings_));
    if (!download) return std::unexpected(download.error());

    UpdateDescription update{0,
                             settings_.current_version,
                             manifest->version.to_string(),
                             manifest->pub_date,
                             manifest->notes,
                             manifest->raw_json};
    // Taking the number and storing the entry under one lock gives concurrent checks different
    // handles. The url and signature stay in the table and are not part of the description
    // returned.
    std::lock_guard lock(mutex_);
    update.rid = next_rid_++;
    found_.emplace(update.rid, Found{download->url, download->signature});
    return update;
}

std::expected<std::string, std::string> Updater::download(const std::string& url,
                                                          const ProgressHandler& progress) {
    std::string archive;
    std::optional<uint64_t> total;
    bool started = false;
    // The callbacks capture locals by reference, so the sink is only good for the length of this
    // call. The length is noted here because the started event, sent with the first chunk, needs
    // it.
    ResponseSink sink{[&total](const ResponseHead& head) {
                          total = head.content_length;
                          return is_success(head.status);
                      },
                      [&](std::span<const char> chunk) {
                          if (!started) {
                              started = true;
                              progress({ProgressEvent::Kind::started, total, 0});
                          }
                          archive.append(chunk.data(), chunk.size());
                          progress({ProgressEvent::Kind::progress, std::nullopt, chunk.size()});
                      }};
    auto head = http_->get(url, "application/octet-stream", sink);
    if (!head) return std::unexpected(head.error());
    if (!is_success(head->status)) {
        return std::unexpected("Failed to download the update: the server answered with status " +
                               std::to_string(head->status));
    }
    // Finished means that the transfer is complete; the signature check and the install are still
    // to come, and can still fail.
    progress({ProgressEvent::Kind::finished, std::nullopt, 0});
    return archive;
}

std::expected<void, std::string> Updater::download_and_install(uint64_t rid,
                                                               const ProgressHandler& progress) {
    std::optional<Found> found;
    {
        // The entry is copied out so that the lock is not held during the download. It also stays
        // in the table, so the same rid can be tried again after a failure.
        std::lock_guard lock(mutex_);
        if (auto it = found_.find(rid); it != found_.end()) found = it->second;
    }
    if (!found) return std::unexpected("Unknown update handle " + std::to_string(rid));

    auto archive = download(found->url, progress);
    if (!archive) return std::unexpected(archive.error());
    // A view of the archive without a copy; `archive` must stay alive and unchanged until install
    // returns.
    std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(archive->data()),
                                         archive->size());
    // This must stay ahead of the install: it is the step that ties the downloaded bytes to the
    // configured key.
    if (auto verified = verify_minisign(settings_.pubkey, found->signature, bytes); !verified) {
        return std::unexpected(verified.error());
    }
    // Taken only now, so downloads may run side by side while installs go one at a time. Being
    // separate from mutex_, it does not hold up a check during a long install.
    std::lock_guard lock(install_mutex_);
    return installer_->install(bytes);
}

}  // namespace updater
