// Uuid::parse on any text: never crashes; an accepted UUID reads back from each of its text forms.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "gattlink/uuid.hpp"

namespace {

// Accepts just the 36-character lowercase form: uppercase hex digits fail, and so does a hyphen
// anywhere but at indexes 8, 13, 18 and 23.
bool is_canonical(const std::string& text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen_place ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

std::string without_hyphens(const std::string& text) {
    std::string simple;
    for (char c : text) {
        if (c != '-') simple.push_back(c);
    }
    return simple;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto uuid = gattlink::Uuid::parse(text);
    if (!uuid) {
        // A rejection has to give a reason, so an empty error text counts as a failure.
        if (uuid.error().empty()) std::abort();
        return 0;
    }
    const std::string canonical = uuid->to_string();
    if (!is_canonical(canonical)) std::abort();
    // The forms are 36, 32, 38 and 45 characters long: the text as is, without its four hyphens,
    // in braces, and after the nine-character prefix.
    for (const std::string& form :
         {canonical, without_hyphens(canonical), "{" + canonical + "}", "urn:uuid:" + canonical}) {
        const auto again = gattlink::Uuid::parse(form);
        if (!again || *again != *uuid) std::abort();
    }
    return 0;
}
