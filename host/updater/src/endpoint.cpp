/*
 * Turns an endpoint template into a request URL and names the platform keys to look up in a
 * manifest. fill_endpoint replaces one placeholder after another, each in its plain and
 * percent-encoded spellings, with every pass working on the result of the one before. Only the
 * version is escaped; the other values go in as the settings hold them.
 */
#include "updater/endpoint.hpp"

#include <array>
#include <utility>

#include "textcodec/hex_digits.hpp"

namespace updater {

namespace {

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    std::string result;
    size_t i = 0;
    // The search goes on in the source text behind the hit, so an inserted value is not scanned
    // again within this pass.
    for (size_t hit = text.find(from); hit != std::string::npos; hit = text.find(from, i)) {
        result.append(text, i, hit - i);
        result += to;
        i = hit + from.size();
    }
    result.append(text, i);
    return result;
}

// Percent escapes are case-insensitive, so both %7B and %7b spell a brace.
std::string replace_placeholder(std::string text, std::string_view name, std::string_view value) {
    const std::string n(name);
    for (const std::string& form : {"{{" + n + "}}", "%7B%7B" + n + "%7D%7D", "%7b%7b" + n + "%7d%7d"}) {
        text = replace_all(std::move(text), form, value);
    }
    return text;
}

}  // namespace

std::string escape_version(std::string_view version) {
    std::string out;
    for (char c : version) {
        // `char` may be signed; as unsigned, non-ASCII bytes compare above 0x7F. A UTF-8 "é"
        // becomes %C3%A9.
        auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x1F || byte >= 0x7F || c == '+') {
            out += '%';
            textcodec::append_hex_byte(out, byte, textcodec::HexCase::upper);
        } else {
            out += c;
        }
    }
    return out;
}

std::string fill_endpoint(std::string_view url_template, const Settings& settings) {
    const std::array<std::pair<std::string_view, std::string>, 4> values{{
        {"current_version", escape_version(settings.current_version)},
        {"target", settings.target},
        {"arch", settings.arch},
        {"bundle_type", settings.packaged_bundle ? "app" : "unknown"},
    }};
    std::string url(url_template);
    for (const auto& [name, value] : values) url = replace_placeholder(std::move(url), name, value);
    return url;
}

std::vector<std::string> platform_keys(const Settings& settings) {
    const std::string base = settings.target + "-" + settings.arch;
    // For "linux" and "x86_64" this gives "linux-x86_64-app", then "linux-x86_64" as the fallback.
    if (settings.packaged_bundle) return {base + "-app", base};
    return {base};
}

}  // namespace updater
