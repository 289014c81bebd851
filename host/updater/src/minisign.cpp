/*
 * Verifies a minisign signature over a byte range with libsodium and returns the trusted comment
 * once it is proven too. Key and signature arrive as base64 of whole minisign text files, so each
 * is decoded twice: first the file, then the base64 lines inside it. verify_minisign compares key
 * ids, checks the signature over the data and then the second signature over the first one plus
 * the comment. The caller may rely on the comment's words only because of that last step.
 */
#include "updater/minisign.hpp"

#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace updater {

namespace {

// Both binary blobs start with 2 algorithm bytes and this id, so a public key blob is 2 + 8 + 32 =
// 42 bytes and a signature blob 2 + 8 + 64 = 74.
constexpr size_t kKeyIdBytes = 8;
constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

using KeyId = std::array<unsigned char, kKeyIdBytes>;

// Filled by read_public_key; the id only selects and names the key, while `key` does the
// verifying.
struct PublicKey {
    KeyId key_id;
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key;
};

// `signature` covers the data, or its hash when `prehashed` is set; `global_signature` covers
// `signature` followed by `trusted_comment`.
struct Signature {
    bool prehashed;
    KeyId key_id;
    std::array<unsigned char, crypto_sign_BYTES> signature;
    std::string trusted_comment;
    std::array<unsigned char, crypto_sign_BYTES> global_signature;
};

std::optional<std::vector<unsigned char>> from_base64(std::string_view text) {
    // Four characters carry three bytes, and the extra 3 leave room for a last partial group: 56
    // characters get 45 bytes of space for their 42.
    std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
    size_t length = 0;
    const char* end = nullptr;
    // No characters are ignored, so blanks or line ends inside the text make it invalid. Because
    // `end` is passed, libsodium may report success after stopping early; comparing it with the
    // end of the text catches trailing junk.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_utf8(std::string_view s) {
    // Smallest code point that needs 0, 1, 2 or 3 continuation bytes, indexed by `extra`. The
    // bytes C0 80 decode to 0, which is below 0x80, and are refused as overlong.
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    for (size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        size_t extra = 0;
        uint32_t cp = c;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, cp = c & 0x07;
        } else {
            // Reached by a continuation byte in lead position and by lead bytes from 0xF8 up.
            return false;
        }
        // `i + extra` is the index of the sequence's last byte, so a sequence cut off by the end
        // of the text is refused before it is read.
        if (i + extra >= s.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

// The manifest and the configuration carry each minisign file as base64 of its UTF-8 text.
std::expected<std::vector<std::string>, std::string> decode_lines(std::string_view base64,
                                                                  const std::string& what) {
    auto bytes = from_base64(base64);
    if (!bytes) return std::unexpected("The " + what + " is not valid base64");
    std::string text(bytes->begin(), bytes->end());
    if (!is_utf8(text)) return std::unexpected("The " + what + " is not UTF-8 text");
    std::vector<std::string> lines;
    size_t start = 0;
    // A final line end does not produce an extra empty line, so "a\nb\n" gives two lines. Empty
    // lines in between are kept, since the readers address lines by position.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // Accepts files with CRLF line ends; one carriage return is removed, because a leftover
        // one would break the base64 and change the signed comment.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// Refuses to read past the end of `in`. The readers below check the exact size of the blob
// beforehand, which is why they ignore the result.
template <size_t N>
bool copy_into(std::array<unsigned char, N>& out, const std::vector<unsigned char>& in, size_t offset) {
    if (in.size() < offset + N) return false;
    std::memcpy(out.data(), in.data() + offset, N);
    return true;
}

std::expected<PublicKey, std::string> read_public_key(std::string_view base64) {
    const std::string what = "update verification key";
    auto lines = decode_lines(base64, what);
    if (!lines) return std::unexpected(lines.error());
    const std::string malformed = "The " + what + " is malformed";
    // The first line must be the untrusted comment, whose content is not used; the key is on the
    // second. Further lines are ignored.
    if (lines->size() < 2 || !(*lines)[0].starts_with(kUntrustedPrefix)) return std::unexpected(malformed);
    auto raw = from_base64((*lines)[1]);
    // The exact size is tested before the algorithm bytes are indexed, so a short or empty blob
    // never reaches them.
    if (!raw || raw->size() != 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES || (*raw)[0] != 'E' ||
        (*raw)[1] != 'd') {
        return std::unexpected(malformed);
    }
    PublicKey key;
    copy_into(key.key_id, *raw, 2);
    copy_into(key.key, *raw, 2 + kKeyIdBytes);
    return key;
}

std::expected<Signature, std::string> read_signature(std::string_view base64) {
    const std::string what = "update signature";
    auto lines = decode_lines(base64, what);
    if (!lines) return std::unexpected(lines.error());
    const std::string malformed = "The " + what + " is malformed";
    // The four lines are the untrusted comment, the signature blob, the trusted comment and the
    // global signature.
    if (lines->size() < 4 || !(*lines)[0].starts_with(kUntrustedPrefix) ||
        !(*lines)[2].starts_with(kTrustedPrefix)) {
        return std::unexpected(malformed);
    }
    auto raw = from_base64((*lines)[1]);
    auto global = from_base64((*lines)[3]);
    if (!raw || raw->size() != 2 + kKeyIdBytes + crypto_sign_BYTES || !global ||
        global->size() != crypto_sign_BYTES) {
        return std::unexpected(malformed);
    }
    Signature sig;
    // 'd' marks a signature over the data itself, 'D' one over its BLAKE2b hash. Both are
    // accepted, and the choice is kept in `prehashed`.
    if ((*raw)[0] != 'E' || ((*raw)[1] != 'd' && (*raw)[1] != 'D')) {
        return std::unexpected("The update signature uses an unknown algorithm");
    }
    sig.prehashed = (*raw)[1] == 'D';
    copy_into(sig.key_id, *raw, 2);
    copy_into(sig.signature, *raw, 2 + kKeyIdBytes);
    // The rest of the line is kept byte for byte, because the global signature is computed over
    // exactly this text.
    sig.trusted_comment = (*lines)[2].substr(kTrustedPrefix.size());
    copy_into(sig.global_signature, *global, 0);
    return sig;
}

// minisign prints a key id as the little-endian number in upper-case hex, without leading zeros.
std::string key_id_text(const KeyId& id) {
    uint64_t number = 0;
    // Walks from the last byte to the first, so the first stored byte ends up lowest: an id
    // starting 01 02 with zeros after it gives 0x201, printed as "201".
    for (size_t i = id.size(); i-- > 0;) number = (number << 8) | id[i];
    // Room for 16 hex digits and the terminating zero.
    char text[17];
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(number));
    return text;
}

// Unkeyed hash at the full output length of 64 bytes, which is what a prehashed signature is made
// over. Another length would give a different hash, not a shortened one.
std::array<unsigned char, crypto_generichash_BYTES_MAX> blake2b_512(std::span<const unsigned char> data) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash;
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, hash.size());
    crypto_generichash_update(&state, data.data(), data.size());
    crypto_generichash_final(&state, hash.data(), hash.size());
    return hash;
}

}  // namespace

std::expected<std::string, std::string> verify_minisign(std::string_view pubkey_base64,
                                                        std::string_view signature_base64,
                                                        std::span<const unsigned char> data) {
    // Must run before the other libsodium calls. A repeated call returns 1, so only a negative
    // result is a failure.
    if (sodium_init() < 0) return std::unexpected("The signature library could not start");
    auto key = read_public_key(pubkey_base64);
    if (!key) return std::unexpected(key.error());
    auto sig = read_signature(signature_base64);
    if (!sig) return std::unexpected(sig.error());
    // Comparing ids first lets the user see that a different key was used, instead of a plain
    // mismatch. It proves nothing by itself; the checks below do.
    if (sig->key_id != key->key_id) {
        return std::unexpected("The update was signed with another key (key id " + key_id_text(sig->key_id) +
                               ", expected " + key_id_text(key->key_id) + ")");
    }
    std::span<const unsigned char> message = data;
    // Declared outside the branch because `message` may point into it until the verification is
    // done.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash;
    if (sig->prehashed) {
        hash = blake2b_512(data);
        message = hash;
    }
    if (crypto_sign_verify_detached(sig->signature.data(), message.data(), message.size(), key->key.data()) !=
        0) {
        return std::unexpected("The update signature does not match the downloaded archive");
    }
    // The signed message is the 64 signature bytes followed directly by the comment without its
    // prefix. This ties the comment to this signature, so one taken from another signature file
    // fails.
    std::vector<unsigned char> global_message(sig->signature.begin(), sig->signature.end());
    global_message.insert(global_message.end(), sig->trusted_comment.begin(), sig->trusted_comment.end());
    if (crypto_sign_verify_detached(sig->global_signature.data(), global_message.data(),
                                    global_message.size(), key->key.data()) != 0) {
        return std::unexpected("The trusted comment of the update signature does not verify");
    }
    return sig->trusted_comment;
}

}  // namespace updater
