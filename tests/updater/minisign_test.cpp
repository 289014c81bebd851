/*
 * Checks verify_minisign against keys and signatures made by the support helpers. Two key pairs
 * and one archive are created once for the whole suite and only read afterwards. The tests then
 * sign the archive, alter one ingredient at a time (data, signature text, key) and compare the
 * returned trusted comment or the refusal message.
 */
#include "updater/minisign.hpp"

#include <gtest/gtest.h>

#include "support.hpp"

namespace updater {
namespace {

using namespace testing_support;

// Makes a view, not a copy. A call such as bytes_of(kArchive) goes through a temporary string that
// lives only until the end of the full expression, so the span may be passed straight on but not
// stored.
std::span<const unsigned char> bytes_of(const std::string& s) {
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// Replaces line `index` (0-based) of a base64-encoded minisign file.
std::string with_line(const std::string& signature_base64, size_t index, const std::string& line) {
    // The test's own decoder: minisign files are plain ASCII.
    auto decoded = run({"bash", "-c", "printf %s \"$0\" | base64 -d", signature_base64}).output;
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = decoded.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(decoded.substr(start, end - start));
    }
    // at() throws for an index that does not exist, so a wrong index fails the test instead of
    // leaving the signature unchanged.
    lines.at(index) = line;
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    return base64(text);
}

// The fixture's state is static because making keys runs once per suite, not once per test. The
// tests must leave the archive and the keys as they are, since they share them.
class Minisign : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Comes first: the keys and the archive are created inside this folder. The teardown
        // deletes in the opposite order.
        dir_ = new TempDir();
        key_ = new SigningKey(make_key(dir_->path(), "release"));
        other_ = new SigningKey(make_key(dir_->path(), "other"));
        write_file(archive_path(), kArchive);
    }
    static void TearDownTestSuite() {
        delete other_;
        delete key_;
        delete dir_;
    }
    // The file name matters, since the trusted comment is expected to contain
    // "file:release.tar.gz".
    static std::filesystem::path archive_path() { return dir_->path() / "release.tar.gz"; }

    static constexpr const char* kArchive = "the release archive bytes";
    static TempDir* dir_;
    static SigningKey* key_;
    static SigningKey* other_;
};

TempDir* Minisign::dir_ = nullptr;
SigningKey* Minisign::key_ = nullptr;
SigningKey* Minisign::other_ = nullptr;

// Legacy signatures cover the data itself and prehashed ones its BLAKE2b hash, so the verifier
// needs a separate path for each. Both must return the same trusted comment.
TEST_F(Minisign, AcceptsPrehashedAndLegacySignatures) {
    for (bool legacy : {false, true}) {
        auto signature = sign(*key_, archive_path(), legacy);
        auto verified = verify_minisign(key_->pubkey_base64, signature, bytes_of(kArchive));
        ASSERT_TRUE(verified.has_value()) << (legacy ? "legacy: " : "prehashed: ") << verified.error();
        EXPECT_EQ(*verified, "timestamp:0 file:release.tar.gz") << "the trusted comment, once verified";
    }
}

TEST_F(Minisign, RefusesWithTheReason) {
    const auto good = sign(*key_, archive_path());
    const auto legacy = sign(*key_, archive_path(), true);
    const auto by_other = sign(*other_, archive_path());
    const std::string archive = kArchive;
    struct Case {
        std::string name;
        std::string pubkey;
        std::string signature;
        std::string data;
        std::string error;
    };
    const std::string other_key_error = "The update was signed with another key";
    // Each case spoils one thing so that its own check has to answer. In the case with the altered
    // trusted comment, the signature still matches the archive, and only the second signature,
    // which covers the comment, can catch the change. The unknown algorithm has the proper length,
    // 2 + 8 + 64 = 74 bytes, so it is not turned away as malformed.
    const Case cases[] = {
        {"tampered archive", key_->pubkey_base64, good, archive + "!",
         "The update signature does not match the downloaded archive"},
        {"tampered archive, legacy", key_->pubkey_base64, legacy, "x" + archive,
         "The update signature does not match the downloaded archive"},
        {"tampered trusted comment", key_->pubkey_base64,
         with_line(good, 2, "trusted comment: timestamp:1 file:evil"), archive,
         "The trusted comment of the update signature does not verify"},
        {"signature not base64", key_->pubkey_base64, "!!not base64!!", archive,
         "The update signature is not valid base64"},
        {"signature not UTF-8", key_->pubkey_base64, base64("\xff\xfe\n"), archive,
         "The update signature is not UTF-8 text"},
        {"signature too short", key_->pubkey_base64, base64("untrusted comment: x\n"), archive,
         "The update signature is malformed"},
        {"signature line damaged", key_->pubkey_base64, with_line(good, 1, "RWQAAAA="), archive,
         "The update signature is malformed"},
        {"unknown algorithm", key_->pubkey_base64,
         with_line(good, 1, base64("Xx" + std::string(8 + 64, 'a'))), archive,
         "The update signature uses an unknown algorithm"},
        {"key not base64", "%%%", good, archive, "The update verification key is not valid base64"},
        {"key malformed", base64("untrusted comment: k\nRWQ=\n"), good, archive,
         "The update verification key is malformed"},
        {"key without comment", base64("RWQ=\n"), good, archive, "The update verification key is malformed"},
    };
    for (const auto& c : cases) {
        auto verified = verify_minisign(c.pubkey, c.signature, bytes_of(c.data));
        ASSERT_FALSE(verified.has_value()) << c.name;
        EXPECT_EQ(verified.error(), c.error) << c.name;
    }
    // Kept out of the table because this message goes on with the key ids, which differ on each
    // run; only its beginning is compared here.
    auto verified = verify_minisign(key_->pubkey_base64, by_other, bytes_of(archive));
    ASSERT_FALSE(verified.has_value());
    EXPECT_TRUE(verified.error().starts_with(other_key_error)) << verified.error();
}

TEST_F(Minisign, NamesBothKeyIdsAsMinisignPrintsThem) {
    auto verified = verify_minisign(key_->pubkey_base64, sign(*other_, archive_path()), bytes_of(kArchive));
    ASSERT_FALSE(verified.has_value());
    // Takes the last word of the file's first line: rfind starts at the first newline and goes
    // back to the nearest space. This gives the id as printed by the tool, an independent source
    // for what the verifier must show.
    auto key_id = [](const SigningKey& k) {
        auto text = read_file(k.public_file);  // "untrusted comment: minisign public key <ID>\n..."
        auto start = text.rfind(' ', text.find('\n')) + 1;
        return text.substr(start, text.find('\n') - start);
    };
    // The signer's id comes first and the expected one second; swapping them would still read well
    // but mislead the user.
    EXPECT_EQ(verified.error(), "The update was signed with another key (key id " + key_id(*other_) +
                                    ", expected " + key_id(*key_) + ")");
}

}  // namespace
}  // namespace updater
