// hex_to_bytes on any text: never crashes, and whatever it accepts survives a round trip
// through the canonical text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "gattlink/hex.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto bytes = gattlink::hex_to_bytes(text);
    if (bytes) {
        const auto again = gattlink::hex_to_bytes(gattlink::bytes_to_hex(*bytes));
        if (!again || *again != *bytes) std::abort();
    }
    // Any bytes written as canonical text read back unchanged.
    const std::span<const std::uint8_t> raw(data, size);
    const auto canonical = gattlink::hex_to_bytes(gattlink::bytes_to_hex(raw));
    if (!canonical || !std::equal(canonical->begin(), canonical->end(), raw.begin(), raw.end())) std::abort();
    return 0;
}
