// The update component against the loopback HTTPS server: checks, downloads with their progress messages, and
// faults of the transfer, which must never reach the installed application.
#include "updater/updater.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "support.hpp"
#include "updater/curl_http.hpp"
#include "updater/endpoint.hpp"

namespace updater {
namespace {

using namespace testing_support;
using Kind = TarEntry::Kind;
namespace fs = std::filesystem;

// Keeps what it was asked to install; installs nothing. Each staging folder it hands out must be discarded.
class RecordingInstaller : public ReleaseInstaller {
  public:
    // The archive bytes of each install() call, in order. Tests read an empty list as proof that
    // nothing got past verification.
    std::vector<std::string> installed;
    // Paths stay listed after discard(), so that all_discarded() can look for leftovers.
    std::vector<fs::path> staged;

    std::expected<fs::path, std::string> stage() override {
        // The number is the count of folders handed out so far, read before the new one is added:
        // staging-0, then staging-1. The list is never shortened, so a name is not reused within
        // one installer.
        staged.push_back(folders_.path() / ("staging-" + std::to_string(staged.size())));
        fs::create_directory(staged.back());
        return staged.back();
    }
    std::expected<void, std::string> install(const fs::path& staging,
                                             std::span<const unsigned char> archive) override {
        installed.emplace_back(reinterpret_cast<const char*>(archive.data()), archive.size());
        // The bytes passed in memory must equal the file saved in the staging folder. This is an
        // EXPECT because the ASSERT macros return without a value and do not compile in a function
        // that has to return one.
        EXPECT_EQ(read_file(staging / kDownloadFile), installed.back()) << "verified from the saved download";
        return {};
    }
    void discard(const fs::path& staging) override { fs::remove_all(staging); }

    // Every staging folder handed out is gone again.
    bool all_discarded() const {
        // True as well when nothing was ever staged, so on its own it does not show that a
        // download got as far as staging.
        return std::none_of(staged.begin(), staged.end(), [](const fs::path& p) { return fs::exists(p); });
    }

  private:
    TempDir folders_;
};

// Shares one server, two key pairs and one signed release across the suite, because making them
// runs several external programs. Each test still gets a new fixture object and so an empty
// installer_. The served folder is shared too: a manifest or request log left by one test is there
// for the next, so tests publish what they need and clear the log before reading it.
class UpdaterOverHttps : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        files_ = new TempDir();
        keys_ = new TempDir();
        // The server is started on files_, so that folder must exist first. Files written there
        // later are served under /file/, which is how the tests publish manifests.
        server_ = new HttpsServer(files_->path());
        key_ = new SigningKey(make_key(keys_->path(), "release"));
        other_ = new SigningKey(make_key(keys_->path(), "other"));
        // Big enough to arrive in several pieces.
        release_ = make_tar_gz({{"tessaly-1.1.0/", Kind::folder, "", 0755},
                                {"tessaly-1.1.0/.tessaly-app", Kind::file, ""},
                                {"tessaly-1.1.0/tessaly", Kind::file, "version 1.1.0", 0755},
                                {"tessaly-1.1.0/noise", Kind::file, noise(300000)}});
        // minisign signs a file on disk, so the archive must be written before the two signatures
        // are made. release_ keeps the same bytes for comparing with what was installed.
        write_file(files_->path() / "release.tar.gz", release_);
        signature_ = sign(*key_, files_->path() / "release.tar.gz", false, release_comment("1.1.0"));
        // The same archive and comment signed with a key the settings do not name, so only the key
        // can be the reason for refusal. This replaces the .minisig file on disk, but signature_
        // already holds the first one.
        other_signature_ = sign(*other_, files_->path() / "release.tar.gz", false, release_comment("1.1.0"));
    }
    static void TearDownTestSuite() {
        delete other_;
        delete key_;
        // The server is stopped before the folder it serves is removed.
        delete server_;
        delete keys_;
        delete files_;
    }

    // The trusted comment scripts/sign-release writes for release.tar.gz.
    static std::string release_comment(const std::string& version,
                                       const std::string& file = "release.tar.gz") {
        // For the default file and version 1.1.0 this gives "file:release.tar.gz version:1.1.0".
        // The updater compares both parts with the download, as
        // InstallsOnlyTheReleaseItsSignatureNames shows.
        return "file:" + file + " version:" + version;
    }

    // Bytes gzip cannot shrink, so the archive stays large.
    static std::string noise(size_t size) {
        std::string out(size, '\0');
        // A xorshift generator with a fixed seed, so each run gets the same bytes. The seed must
        // not be zero: shifting and xoring zero yields only zeros, which would compress to almost
        // nothing.
        uint32_t x = 2463534242u;
        for (auto& c : out) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            c = static_cast<char>(x);
        }
        return out;
    }

    // Publishes a manifest under `name` offering version 1.1.0 at `download_path` of the server (or at that
    // URL).
    static void publish(const std::string& name, const std::string& download_path,
                        const std::string& signature, const std::string& version = "1.1.0") {
        const std::string url =
            download_path.starts_with("https:") ? download_path : server_->url(download_path);
        // Gives {"version": ..., "platforms": {"linux-x86_64": {"url": ..., "signature": ...}}}.
        // The platform key has to agree with the arch that settings() chooses. A manifest already
        // published under this name is replaced.
        nlohmann::json manifest{{"version", version},
                                {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature}}}}}};
        write_file(files_->path() / name, manifest.dump());
    }

    // Settings of an installed 1.0.0 that trusts key_ and the test CA. Endpoints beginning with
    // "https:" are used as they stand, others are paths on the test server. The result of
    // validate_settings is dereferenced without a check, so pass only endpoints it accepts.
    Settings settings(std::vector<std::string> endpoint_paths, TransferLimits limits = {}) const {
        Settings s;
        s.limits = limits;
        for (const auto& path : endpoint_paths)
            s.endpoints.push_back(path.starts_with("https:") ? path : server_->url(path));
        s.pubkey = key_->pubkey_base64;
        s.ca_file = server_->ca_file().string();
        s.current_version = "1.0.0";
        s.arch = "x86_64";
        return *validate_settings(s);
    }

    Updater updater(std::vector<std::string> endpoint_paths,
                    std::shared_ptr<ReleaseInstaller> installer = nullptr, TransferLimits limits = {}) {
        // Without an installer of its own, a test gets the recording one and can inspect
        // installer_ afterwards.
        if (!installer) installer = installer_;
        auto s = settings(std::move(endpoint_paths), limits);
        // The client takes the CA file and limits from the validated settings, so one set of
        // limits governs both the manifest and the archive.
        return Updater(s, std::make_shared<CurlHttpClient>(user_agent(), s.ca_file, s.limits), installer);
    }

    // The lines of the log in the served folder, one per request, in order. No log gives an empty
    // list.
    std::vector<std::string> requests() const {
        std::vector<std::string> lines;
        std::istringstream in(read_file(files_->path() / "requests.log"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Removing a log that does not exist is not an error, so this can be called before the first
    // request.
    void forget_requests() const { fs::remove(files_->path() / "requests.log"); }

    static TempDir* files_;
    static TempDir* keys_;
    static HttpsServer* server_;
    static SigningKey* key_;
    static SigningKey* other_;
    static std::string release_;
    static std::string signature_;
    static std::string other_signature_;
    // Shared ownership lets an Updater hold the installer while the test reads what it recorded.
    std::shared_ptr<RecordingInstaller> installer_ = std::make_shared<RecordingInstaller>();
};

TempDir* UpdaterOverHttps::files_ = nullptr;
TempDir* UpdaterOverHttps::keys_ = nullptr;
HttpsServer* UpdaterOverHttps::server_ = nullptr;
SigningKey* UpdaterOverHttps::key_ = nullptr;
SigningKey* UpdaterOverHttps::other_ = nullptr;
std::string UpdaterOverHttps::release_;
std::string UpdaterOverHttps::signature_;
std::string UpdaterOverHttps::other_signature_;

TEST_F(UpdaterOverHttps, RequestsCarryTheFilledTemplateAcceptAndUserAgent) {
    CurlHttpClient http(user_agent(), server_->ca_file().string(), {});
    std::string body;
    // settings() only supplies the values for the placeholders here; its endpoint "/x" is never
    // requested.
    auto head = http.get(
        fill_endpoint(server_->url("/echo/{{target}}/{{arch}}/{{current_version}}"), settings({"/x"})),
        "application/json", {nullptr, [&body](std::span<const char> c) {
                                 // The body may come in several pieces, so it is collected and
                                 // parsed only after get() returns.
                                 body.append(c.data(), c.size());
                                 return true;
                             }});
    ASSERT_TRUE(head.has_value()) << head.error();
    EXPECT_EQ(head->status, 200);
    auto echo = nlohmann::json::parse(body);
    EXPECT_EQ(echo["path"], "/echo/linux/x86_64/1.0.0");
    EXPECT_EQ(echo["accept"], "application/json");
    // user_agent() takes no settings, so this 1.0.0 is not the current_version used in the path
    // above and does not follow changes to it.
    EXPECT_EQ(echo["user_agent"], "tessaly-updater/1.0.0");
}

TEST_F(UpdaterOverHttps, CheckWalksTheEndpoints) {
    publish("manifest.json", "/file/release.tar.gz", signature_);
    // The leading v is ignored in the comparison: v1.0.0 equals the installed 1.0.0, so no update
    // is expected.
    publish("same.json", "/file/release.tar.gz", signature_, "v1.0.0");
    // Differs from the installed 1.0.0 only in build metadata. The updater is expected to offer
    // it, although Semantic Versioning gives build metadata no weight in ordering.
    publish("build.json", "/file/release.tar.gz", signature_, "1.0.0+2");
    write_file(files_->path() / "broken.json", "{\"version\":");
    struct Case {
        std::vector<std::string> endpoints;
        std::string outcome;  // "update X", "none", or the error ("{PORT}" stands for the server's address)
        std::vector<std::string> asked;
    };
    // Status 204 ends the walk with no update, even with a good manifest next in line. Error
    // statuses and unreadable JSON move on to the next endpoint, and a JSON error is still the one
    // reported when a later endpoint only answers 404. Ten redirects are followed and the eleventh
    // fails. An empty third field means the requests are not compared.
    const Case cases[] = {
        {{"/file/manifest.json"}, "update 1.1.0", {"/file/manifest.json"}},
        {{"/status/204", "/file/manifest.json"}, "none", {"/status/204"}},
        {{"/status/404", "/status/500", "/file/manifest.json"},
         "update 1.1.0",
         {"/status/404", "/status/500", "/file/manifest.json"}},
        {{"/status/404"}, "Could not fetch a valid release JSON from the update endpoints", {"/status/404"}},
        {{"/file/broken.json", "/status/404"},
         "Invalid release JSON: the response is not JSON",
         {"/file/broken.json", "/status/404"}},
        {{"/file/broken.json", "/file/manifest.json"},
         "update 1.1.0",
         {"/file/broken.json", "/file/manifest.json"}},
        {{"/file/same.json"}, "none", {"/file/same.json"}},
        {{"/file/build.json"}, "update 1.0.0+2", {"/file/build.json"}},
        {{"/chunked/manifest.json"}, "update 1.1.0", {"/chunked/manifest.json"}},
        {{"/redirect/10/file/manifest.json"}, "update 1.1.0", {}},
        {{"/redirect/11/file/manifest.json"},
         "Failed to fetch {URL}/redirect/11/file/manifest.json: Maximum (10) redirects followed",
         {}},
        {{"/http-redirect/file/manifest.json"},
         "Failed to fetch {URL}/http-redirect/file/manifest.json: Protocol \"http\" not supported or "
         "disabled in libcurl",
         {"/http-redirect/file/manifest.json"}},
        {{"/truncated/manifest.json"}, "", {"/truncated/manifest.json"}},
    };
    for (const auto& c : cases) {
        // The log grows across cases and tests, so without this the comparison below would include
        // earlier requests.
        forget_requests();
        auto found = updater(c.endpoints).check();
        std::string outcome;
        if (!found) {
            outcome = found.error();
        } else {
            // check() has three outcomes: an error, a success without a release, and a success
            // with one. They are flattened to one string so that a case can state any of them.
            outcome = *found ? "update " + (*found)->version : "none";
        }
        std::string expected = c.outcome;
        // url("") is the scheme, host and port alone, so the path in the expected text follows it
        // directly. Only the first {URL} is replaced.
        if (auto at = expected.find("{URL}"); at != std::string::npos)
            expected.replace(at, 5, server_->url(""));
        // An empty outcome asks only for a failure, without fixing its wording.
        if (expected.empty()) {
            EXPECT_FALSE(found.has_value()) << "a truncated body is a transport failure";
        } else {
            EXPECT_EQ(outcome, expected) << c.endpoints.front();
        }
        if (!c.asked.empty()) {
            EXPECT_EQ(requests(), c.asked) << c.endpoints.front();
        }
    }
}

TEST_F(UpdaterOverHttps, CheckSeesUntrustedServersAsTransportFailures) {
    auto s = settings({"/file/manifest.json"});
    s.ca_file.reset();  // the system trust store alone does not know the test CA
    publish("manifest.json", "/file/release.tar.gz", signature_);
    Updater plain(s, std::make_shared<CurlHttpClient>(user_agent(), std::nullopt, s.limits), installer_);
    auto found = plain.check();
    ASSERT_FALSE(found.has_value());
    // Only the prefix is compared, since the rest is the TLS library's wording.
    EXPECT_TRUE(found.error().starts_with("Failed to fetch " + server_->url("/file/manifest.json") + ": "))
        << found.error();
}

TEST_F(UpdaterOverHttps, DownloadSendsStartedWithTheFirstChunkThenProgressThenFinished) {
    struct Case {
        std::string route;
        bool sized;
    };
    // /file/ is expected to announce its length; the other two do not, so the Started message must
    // carry null there.
    for (const Case& c : {Case{"/file/", true}, Case{"/chunked/", false}, Case{"/nolength/", false}}) {
        // Only the archive takes the route under test. The manifest is fetched through /file/ each
        // time, so a failure points at the download.
        publish("manifest.json", c.route + "release.tar.gz", signature_);
        auto up = updater({"/file/manifest.json"});
        auto found = up.check();
        ASSERT_TRUE(found && *found) << c.route;
        std::vector<ProgressEvent> events;
        // The handle comes from check() on this same Updater; one that has not checked refuses a
        // handle, as UnknownHandleIsRefused shows.
        auto done = up.download_and_install((*found)->rid,
                                            [&events](const ProgressEvent& e) { events.push_back(e); });
        ASSERT_TRUE(done.has_value()) << c.route << ": " << done.error();
        ASSERT_EQ(installer_->installed.size(), 1u);
        EXPECT_EQ(installer_->installed.front(), release_) << c.route;
        EXPECT_TRUE(installer_->all_discarded()) << c.route;
        // The three routes share one installer, so the list is emptied to let the next round
        // expect exactly one entry again. The staged list is kept, so all_discarded() also covers
        // the earlier rounds.
        installer_->installed.clear();

        // Started, at least one progress message and Finished. Fewer would leave the loop below
        // with nothing to check.
        ASSERT_GE(events.size(), 3u) << c.route;
        // Compared as text, so the order of the keys and the spacing that to_json produces matter
        // too.
        EXPECT_EQ(to_json(events.front()), c.sized ? R"({"data":{"contentLength":)" +
                                                         std::to_string(release_.size()) +
                                                         "},\"event\":\"Started\"}"
                                                   : R"({"data":{"contentLength":null},"event":"Started"})");
        EXPECT_EQ(to_json(events.back()), R"({"event":"Finished"})");
        uint64_t received = 0;
        // Skips the first and last event, checked above. Requiring progress for each one between
        // also proves that Started and Finished are sent once.
        for (size_t i = 1; i + 1 < events.size(); ++i) {
            ASSERT_EQ(events[i].kind, ProgressEvent::Kind::progress) << c.route << " event " << i;
            EXPECT_GT(events[i].chunk_length, 0u);
            received += events[i].chunk_length;
        }
        // The sum matches only if the chunk that triggered Started is reported as progress as
        // well.
        EXPECT_EQ(received, release_.size()) << c.route;
    }
}

TEST_F(UpdaterOverHttps, FailedDownloadsAndSignaturesNeverReachTheInstaller) {
    struct Case {
        std::string download_path;
        std::string signature;
        std::string error;  // prefix; "{URL}" stands for the server's address
    };
    // The cases fail at different stages. Truncated bodies, a 500 status and a redirect to http
    // fail in the transfer. The short-length body gets through the transfer and is caught by its
    // signature. The last two arrive whole: one is signed with the wrong key, and the other is the
    // manifest served in place of the archive, whose bytes the signature does not cover.
    const Case cases[] = {
        {"/truncated/release.tar.gz", signature_, "Failed to fetch {URL}/truncated/release.tar.gz: "},
        {"/truncated-chunked/release.tar.gz", signature_,
         "Failed to fetch {URL}/truncated-chunked/release.tar.gz: "},
        {"/short-length/release.tar.gz", signature_,
         "The update signature does not match the downloaded archive"},
        {"/status/500", signature_, "Failed to download the update: the server answered with status 500"},
        {"/http-redirect/file/release.tar.gz", signature_,
         "Failed to fetch {URL}/http-redirect/file/release.tar.gz: "},
        {"/file/release.tar.gz", other_signature_, "The update was signed with another key"},
        {"/file/manifest.json", signature_, "The update signature does not match the downloaded archive"},
    };
    for (const auto& c : cases) {
        publish("manifest.json", c.download_path, c.signature);
        auto up = updater({"/file/manifest.json"});
        auto found = up.check();
        ASSERT_TRUE(found && *found) << c.download_path;
        bool finished = false;
        auto done = up.download_and_install((*found)->rid, [&finished](const ProgressEvent& e) {
            finished = finished || e.kind == ProgressEvent::Kind::finished;
        });
        ASSERT_FALSE(done.has_value()) << c.download_path;
        std::string expected = c.error;
        if (auto at = expected.find("{URL}"); at != std::string::npos)
            expected.replace(at, 5, server_->url(""));
        // Compared as a prefix, because the fetch errors end in text from the transfer library.
        EXPECT_TRUE(done.error().starts_with(expected)) << done.error();
        EXPECT_TRUE(installer_->installed.empty()) << c.download_path;
        EXPECT_TRUE(installer_->all_discarded()) << c.download_path;
        // The prefix covers /truncated/ and /truncated-chunked/. The other cases make no claim
        // about Finished, since a body that arrives whole may be reported finished before its
        // signature is refused.
        if (c.signature == signature_ && c.download_path.starts_with("/truncated")) {
            EXPECT_FALSE(finished) << "an interrupted download is not reported as finished";
        }
    }
}

TEST_F(UpdaterOverHttps, UnknownHandleIsRefused) {
    // This Updater has never run check(), so it has handed out no handle and 42 cannot be known.
    auto done = updater({"/file/manifest.json"}).download_and_install(42, [](const ProgressEvent&) {});
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error(), "Unknown update handle 42");
}

TEST_F(UpdaterOverHttps, InstallsIntoTheApplicationFolderOrLeavesItIntact) {
    // The interrupted download must leave version 1.0.0 in place and the complete one must replace
    // it. Each route gets its own home, so neither result depends on the other.
    for (const std::string route : {"/truncated/", "/file/"}) {
        TempDir home;
        const fs::path app = home.path() / "Tessaly";
        fs::create_directory(app);
        write_file(app / ".tessaly-app", "");
        write_file(app / "tessaly", "version 1.0.0");
        publish("manifest.json", route + "release.tar.gz", signature_);
        // Uses the real folder installer with real file operations instead of the recording one,
        // so the archive is unpacked and the application folder replaced on disk.
        auto up = updater({"/file/manifest.json"},
                          std::make_shared<FolderInstaller>(app, "tessaly", std::make_shared<FileOps>(),
                                                            std::make_shared<PkexecRunner>()));
        auto found = up.check();
        ASSERT_TRUE(found && *found);
        auto done = up.download_and_install((*found)->rid, [](const ProgressEvent&) {});
        EXPECT_EQ(done.has_value(), route == "/file/") << route;
        EXPECT_EQ(read_file(app / "tessaly"), route == "/file/" ? "version 1.1.0" : "version 1.0.0") << route;
        // Just the application folder may remain in home; a staging folder or an old copy left
        // beside it would raise the count.
        EXPECT_EQ(std::distance(fs::directory_iterator(home.path()), fs::directory_iterator()), 1) << route;
    }
}

// Limits a test can meet: a second without progress, a kilobyte of manifest. The connect timeout is made
// short only where a peer never answers, so that a loaded machine's slow handshake fails nothing else.
TransferLimits tight_limits(uint64_t max_archive_bytes, bool short_connect = false) {
    // The two tests below quote these numbers in the messages they expect, such as "less than 1000
    // bytes a second for 1 s", so change them together.
    return {.connect_timeout = std::chrono::seconds(short_connect ? 1 : 30),
            .low_speed_bytes = 1000,
            .low_speed_time = std::chrono::seconds(1),
            .max_manifest_bytes = 1000,
            .max_archive_bytes = max_archive_bytes};
}

// Replaces the first {URL} only and returns text without one unchanged, so a case can leave it
// out.
std::string with_url(std::string text, const std::string& url) {
    if (auto at = text.find("{URL}"); at != std::string::npos) text.replace(at, 5, url);
    return text;
}

TEST_F(UpdaterOverHttps, CheckGivesUpOnServersThatHangTrickleOrFlood) {
    SilentListener silent;
    publish("manifest.json", "/file/release.tar.gz", signature_);
    // Starts from a valid manifest and adds 1000 characters of notes, which takes it past the
    // 1000-byte limit. It stays well-formed JSON, so only its size can be the reason for refusing
    // it.
    nlohmann::json long_manifest = nlohmann::json::parse(read_file(files_->path() / "manifest.json"));
    long_manifest["notes"] = std::string(1000, 'n');
    write_file(files_->path() / "long.json", long_manifest.dump());
    const std::string too_slow = ": less than 1000 bytes a second for 1 s";
    const std::string too_large = "Invalid release JSON: the response is larger than 1000 bytes";
    struct Case {
        std::string endpoint;
        std::string outcome;  // "{URL}" stands for the endpoint's URL
    };
    // The first case shows that an ordinary manifest passes under these same limits, so the
    // failures after it come from the peers. The long manifest is served both through /file/ and
    // chunked, so the size limit must hold without an announced length too.
    const Case cases[] = {
        {"/file/manifest.json", "update 1.1.0"},
        {silent.url("/update"), "Failed to fetch {URL}: no secure connection within 1 s"},
        {server_->url("/silent/update"), "Failed to fetch {URL}" + too_slow},
        {server_->url("/headers-then-silence/manifest.json"), "Failed to fetch {URL}" + too_slow},
        {server_->url("/trickle/manifest.json"), "Failed to fetch {URL}" + too_slow},
        {"/flood/update", too_large},
        {"/file/long.json", too_large},
        {"/chunked/long.json", too_large},
    };
    for (const auto& c : cases) {
        // The silent listener completes the TCP connection but never the TLS handshake, so the
        // connect timeout is the limit that ends it.
        const bool silent_peer = c.endpoint == silent.url("/update");
        auto found = updater({c.endpoint}, nullptr, tight_limits(1 << 20, silent_peer)).check();
        const std::string outcome = found ? (*found ? "update " + (*found)->version : "none") : found.error();
        // Cases that use {URL} give their endpoint as a full URL, so it can be inserted as it
        // stands.
        EXPECT_EQ(outcome, with_url(c.outcome, c.endpoint)) << c.endpoint;
    }
}

TEST_F(UpdaterOverHttps, DownloadGivesUpOnServersThatHangTrickleOrFlood) {
    SilentListener silent;
    const std::string too_slow = ": less than 1000 bytes a second for 1 s";
    struct Case {
        std::string download;
        uint64_t max_archive_bytes;
        std::string error;  // "{URL}" stands for the download's URL
        bool started;       // a "Started" message was sent
    };
    // Started is sent with the first chunk: headers followed by silence give none, while a stall
    // or trickle comes after some data. The release holds 300000 bytes of noise and so exceeds
    // 100000. With an announced length it is refused before Started; chunked, the excess shows
    // only once data is arriving. The limit of 1 << 20 is worded as 1 MiB, the other in bytes.
    const Case cases[] = {
        {silent.url("/release.tar.gz"), 1 << 20, "Failed to fetch {URL}: no secure connection within 1 s",
         false},
        {server_->url("/headers-then-silence/release.tar.gz"), 1 << 20, "Failed to fetch {URL}" + too_slow,
         false},
        {server_->url("/stall/release.tar.gz"), 1 << 20, "Failed to fetch {URL}" + too_slow, true},
        {server_->url("/trickle/release.tar.gz"), 1 << 20, "Failed to fetch {URL}" + too_slow, true},
        {server_->url("/flood/release.tar.gz"), 1 << 20,
         "Failed to download the update: it is larger than 1 MiB", true},
        // Announced larger than allowed: refused before a byte is saved.
        {server_->url("/file/release.tar.gz"), 100000,
         "Failed to download the update: it is larger than 100000 bytes", false},
        {server_->url("/chunked/release.tar.gz"), 100000,
         "Failed to download the update: it is larger than 100000 bytes", true},
    };
    for (const auto& c : cases) {
        publish("manifest.json", c.download, signature_);
        // url("") includes the port, which tells the silent listener from the test server. The
        // short connect timeout then also applies to fetching the manifest, as both use the same
        // limits.
        const bool silent_peer = c.download.starts_with(silent.url(""));
        auto up = updater({"/file/manifest.json"}, nullptr, tight_limits(c.max_archive_bytes, silent_peer));
        auto found = up.check();
        ASSERT_TRUE(found && *found) << c.download;
        bool started = false;
        bool finished = false;
        auto done = up.download_and_install((*found)->rid, [&](const ProgressEvent& e) {
            started = started || e.kind == ProgressEvent::Kind::started;
            finished = finished || e.kind == ProgressEvent::Kind::finished;
        });
        // The signature is valid for the release, so it is the transfer that has to fail in these
        // cases.
        ASSERT_FALSE(done.has_value()) << c.download;
        EXPECT_EQ(done.error(), with_url(c.error, c.download));
        EXPECT_EQ(started, c.started) << c.download;
        EXPECT_FALSE(finished) << c.download;
        EXPECT_TRUE(installer_->installed.empty()) << c.download;
        EXPECT_TRUE(installer_->all_discarded()) << c.download;
    }
}

// An application folder of version 1.0.0 in `home`, installed over by a real FolderInstaller.
struct InstalledApp {
    // `home` must already exist, because create_directory makes only the last level of the path.
    explicit InstalledApp(const fs::path& home) : folder(home / "Tessaly") {
        fs::create_directory(folder);
        write_file(folder / ".tessaly-app", "");
        write_file(folder / "tessaly", "version 1.0.0");
    }
    // Builds a new installer on each call, with nothing carried over from an earlier one except
    // what is on disk.
    std::shared_ptr<ReleaseInstaller> installer() const {
        return std::make_shared<FolderInstaller>(folder, "tessaly", std::make_shared<FileOps>(),
                                                 std::make_shared<PkexecRunner>());
    }
    fs::path folder;
};

TEST_F(UpdaterOverHttps, InstallsOnlyTheReleaseItsSignatureNames) {
    // A properly signed old release.
    write_file(files_->path() / "old.tar.gz",
               make_tar_gz({{"tessaly-0.9.0/", Kind::folder, "", 0755},
                            {"tessaly-0.9.0/.tessaly-app", Kind::file, ""},
                            {"tessaly-0.9.0/tessaly", Kind::file, "version 0.9.0", 0755}}));
    // `offered` is the version the manifest claims and `comment` is the text signed along with the
    // file. Setting them apart lets a case make the two disagree.
    struct Case {
        std::string name;
        std::string offered;
        std::string file;
        std::string comment;
        std::string error;  // empty: installed
    };
    // These signatures are made with the right key over the very file served, so a refusal can
    // rest only on the signed comment. In the first case the claimed 9.9.9 is newer than the
    // installed 1.0.0, so check() offers it, and the 0.9.0 in the comment must stop it later. The
    // last case shows that a matching comment does install.
    const Case cases[] = {
        {"an old release offered as a new one", "9.9.9", "old.tar.gz", "file:old.tar.gz version:0.9.0",
         "The update signature is for version 0.9.0, but the release offered is 9.9.9"},
        {"minisign's own comment, naming no version", "1.1.0", "release.tar.gz",
         "timestamp:1700000000\tfile:release.tar.gz",
         "The update signature does not name the release's version"},
        {"another platform's archive", "1.1.0", "release.tar.gz",
         "file:tessaly-1.1.0-linux-aarch64.tar.gz version:1.1.0",
         "The update signature is for the file tessaly-1.1.0-linux-aarch64.tar.gz, but the download is "
         "release.tar.gz"},
        {"the release offered", "1.1.0", "release.tar.gz", "file:release.tar.gz version:1.1.0", ""},
    };
    for (const auto& c : cases) {
        // A new home for each case, so that the one that installs cannot affect the others.
        TempDir home;
        InstalledApp app(home.path());
        publish("manifest.json", "/file/" + c.file, sign(*key_, files_->path() / c.file, false, c.comment),
                c.offered);
        auto up = updater({"/file/manifest.json"}, app.installer());
        auto found = up.check();
        ASSERT_TRUE(found && *found) << c.name;
        auto done = up.download_and_install((*found)->rid, [](const ProgressEvent&) {});
        if (c.error.empty()) {
            EXPECT_TRUE(done.has_value()) << c.name << ": " << done.error();
            EXPECT_EQ(read_file(app.folder / "tessaly"), "version 1.1.0") << c.name;
        } else {
            ASSERT_FALSE(done.has_value()) << c.name;
            EXPECT_EQ(done.error(), c.error) << c.name;
            EXPECT_EQ(read_file(app.folder / "tessaly"), "version 1.0.0") << c.name;
        }
        // Refused or installed, nothing but the application folder may be left beside it.
        EXPECT_EQ(names_in(home.path()), std::vector<std::string>{"Tessaly"}) << c.name;
    }
}

TEST_F(UpdaterOverHttps, AFullDiskLeavesTheInstalledVersion) {
    TempDir home;
    // Declared after `home`, so it is destroyed first and the tmpfs is unmounted before the folder
    // beneath it is removed.
    SmallFilesystem disk(home.path(), 256 * 1024);
    if (disk.unavailable) {
        GTEST_SKIP() << "no small file system can be mounted here (" << *disk.unavailable
                     << "); this test needs root or unprivileged user namespaces";
    }
    const std::string top = "tessaly-1.1.0/";
    // Small to download, larger than the disk once unpacked; the executable comes last, as the disk is full.
    write_file(files_->path() / "unpacks-too-big.tar.gz",
               make_tar_gz({{top, Kind::folder, "", 0755},
                            {top + ".tessaly-app", Kind::file, ""},
                            {top + "big", Kind::file, std::string(1 << 20, 'x')},
                            {top + "tessaly", Kind::file, "version 1.1.0", 0755}}));
    // Larger than the disk as it is downloaded.
    write_file(files_->path() / "too-big.tar.gz",
               make_tar_gz({{top, Kind::folder, "", 0755},
                            {top + ".tessaly-app", Kind::file, ""},
                            {top + "tessaly", Kind::file, "version 1.1.0", 0755},
                            {top + "noise", Kind::file, noise(512 * 1024)}}));
    struct Case {
        std::string file;
        std::string error;
    };
    // The system's own text for a full disk is looked up rather than spelled out, so the expected
    // messages do not depend on one library's wording.
    const std::string full = std::make_error_code(std::errc::no_space_on_device).message();
    // The disk holds 256 KiB. The first archive compresses its 1 MiB of one repeated letter to
    // very little, so it downloads and fails while unpacking "big". The second carries 512 KiB of
    // noise that does not shrink, so it already fails while being saved.
    const Case cases[] = {
        {"unpacks-too-big.tar.gz", "Failed to unpack " + top + "big: Write failed: " + full},
        {"too-big.tar.gz", "Failed to save the update: " + full},
    };
    // Created after the mount, so the application lies on the small disk. Both cases share it:
    // neither may change it, and anything the first left behind would take space from the second.
    InstalledApp app(home.path());
    for (const auto& c : cases) {
        // The comment names the file of this case. With the default name the unpacking case would
        // be refused for its signature before it could fill the disk.
        publish("manifest.json", "/file/" + c.file,
                sign(*key_, files_->path() / c.file, false, release_comment("1.1.0", c.file)));
        auto up = updater({"/file/manifest.json"}, app.installer());
        auto found = up.check();
        ASSERT_TRUE(found && *found) << c.file;
        auto done = up.download_and_install((*found)->rid, [](const ProgressEvent&) {});
        ASSERT_FALSE(done.has_value()) << c.file;
        EXPECT_EQ(done.error(), c.error);
        EXPECT_EQ(read_file(app.folder / "tessaly"), "version 1.0.0") << c.file;
        EXPECT_TRUE(fs::is_regular_file(app.folder / ".tessaly-app")) << c.file;
        // The staging folder must be gone even though the disk was full when the update failed.
        EXPECT_EQ(names_in(home.path()), std::vector<std::string>{"Tessaly"}) << c.file;
    }
}

}  // namespace
}  // namespace updater
