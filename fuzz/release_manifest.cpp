// parse_manifest on any body: never crashes, keeps the body as received, holds one form of
// download list, never accepts a version longer than a banner has room for, and a picked download
// has its URL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "updater/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto manifest = updater::parse_manifest(body);
    if (!manifest) {
        if (manifest.error().empty()) std::abort();
        return 0;
    }
    if (manifest->raw_json != body) std::abort();
    if (manifest->version.to_string().size() > updater::kMaxVersionLength) std::abort();
    // One form or the other, never both.
    if (manifest->download && !manifest->platforms.empty()) std::abort();
    const std::vector<std::string> keys{"linux-x86_64", "linux"};
    const auto picked = updater::pick_download(*manifest, keys);
    if (picked && picked->url.empty()) std::abort();
    return 0;
}
