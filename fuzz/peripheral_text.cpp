// Texts from a peripheral (names) on any bytes: the central boundary's repair yields valid UTF-8
// that changes nothing already valid, and the device record then serialises and parses back as is.
// nlohmann::json's writer serves as the independent judge of valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "gattlink/central.hpp"
#include "gattlink/types.hpp"

namespace {

bool is_valid_utf8(const std::string& text) {
    try {
        (void)nlohmann::json(text).dump();
        return true;
    } catch (const nlohmann::json::type_error&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string raw(reinterpret_cast<const char*>(data), size);
    const std::string repaired = gattlink::central::valid_utf8(raw);
    if (!is_valid_utf8(repaired)) std::abort();
    if ((repaired == raw) != is_valid_utf8(raw)) std::abort();
    if (gattlink::central::valid_utf8(repaired) != repaired) std::abort();
    if (repaired.size() > raw.size() * 3) std::abort();  // at most one U+FFFD per byte

    const gattlink::BleDevice device{"AA:BB:CC:DD:EE:01", repaired, -60, "AA:BB:CC:DD:EE:01", false};
    const auto parsed = nlohmann::json::parse(gattlink::to_json(device), nullptr, false);
    if (parsed.is_discarded() || parsed.at("name").get<std::string>() != repaired) std::abort();
    return 0;
}
