/*
 * Builds the error texts, fallback behaviour, orderings and names that the central's backends
 * share. The Peripheral methods here serve a backend that overrides nothing: pairing is refused,
 * and a refresh is made out of the connection and discovery calls. Text from a device passes
 * through valid_utf8, which walks it one sequence at a time with next_sequence and classify. The
 * ordering functions return sorted copies and the name functions map enumerators and bits to fixed
 * words, so none of them keeps state between calls.
 */
#include "gattlink/central.hpp"

#include <algorithm>
#include <tuple>

namespace gattlink::central {

namespace errors {

namespace {
// Sizes the string for both parts first, so the two appends need at most one allocation.
std::string joined(std::string_view prefix, std::string_view what) {
    std::string text;
    text.reserve(prefix.size() + what.size());
    text.append(prefix).append(what);
    return text;
}
}  // namespace

std::string not_supported(std::string_view what) {
    return joined("The operation is not supported: ", what);
}
std::string timed_out(std::string_view duration) {
    return joined("Timed out after ", duration);
}
std::string uuid_parse_error(std::string_view what) {
    return joined("Error parsing UUID: ", what);
}
std::string invalid_address(std::string_view what) {
    return joined("Invalid Bluetooth address: ", what);
}
std::string runtime_error(std::string_view what) {
    return joined("Runtime Error: ", what);
}

}  // namespace errors

// A constant count means that a caller comparing two readings sees no change on a backend that
// doesn't override this.
std::uint64_t Peripheral::services_version() {
    return 0;
}

// A connection state that can't be read counts as not connected, so connect() is tried then too.
// Its failure is returned as it is and discovery is not started; otherwise the outcome is that of
// discover_services().
Result<void> Peripheral::refresh_services() {
    if (auto connected = is_connected(); !connected || !*connected) {
        if (auto done = connect(); !done) return done;
    }
    return discover_services();
}

Result<PairingState> Peripheral::pairing_state() {
    return fail(ErrorKind::not_supported, errors::not_supported("pairing"));
}

Result<void> Peripheral::pair(PairingAgent&) {
    return fail(ErrorKind::not_supported, errors::not_supported("pairing"));
}

Result<void> Peripheral::forget() {
    return fail(ErrorKind::not_supported, errors::not_supported("pairing"));
}

Result<void> Peripheral::set_trusted(bool) {
    return fail(ErrorKind::not_supported, errors::not_supported("pairing"));
}

namespace {

// Three bytes long, so one bad byte makes the text grow, possibly past what valid_utf8 reserved.
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

struct ByteRange {
    unsigned char low;
    unsigned char high;
};

// Length of the well-formed sequence a lead byte starts (0 for a byte that starts none) and the
// range its second byte must be in; the range rules out overlong forms, surrogates and code
// points beyond U+10FFFF. Later bytes are always 80..BF.
struct LeadByte {
    std::size_t length;
    ByteRange second;
};

// The test for 0xed must stay ahead of the e1..ef range, which contains it: ED A0 80 would encode
// a surrogate, and the narrower 80..9f refuses its second byte A0. Continuation bytes (80..bf),
// c0, c1 and f5..ff fall through to length 0.
LeadByte classify(unsigned char lead) {
    if (lead < 0x80) return {1, {0, 0}};
    if (lead >= 0xc2 && lead <= 0xdf) return {2, {0x80, 0xbf}};
    if (lead == 0xe0) return {3, {0xa0, 0xbf}};
    if (lead == 0xed) return {3, {0x80, 0x9f}};
    if (lead >= 0xe1 && lead <= 0xef) return {3, {0x80, 0xbf}};
    if (lead == 0xf0) return {4, {0x90, 0xbf}};
    if (lead == 0xf4) return {4, {0x80, 0x8f}};
    if (lead >= 0xf1 && lead <= 0xf3) return {4, {0x80, 0xbf}};
    return {0, {0, 0}};
}

// How many bytes at the start of `bytes` form a well-formed sequence (`complete` true), or else
// how many form its longest ill-formed prefix, the maximal subpart (at least one byte).
struct Sequence {
    std::size_t length;
    bool complete;
};

// `bytes` must not be empty, as its first byte is read unchecked. The byte that breaks a sequence
// is not counted in it, so it gets its own chance as a lead byte: E2 82 41 gives {2, false}, and
// 41 is then read as a letter. Input that ends inside a sequence gives the bytes that were there.
Sequence next_sequence(std::string_view bytes) {
    const auto lead = classify(static_cast<unsigned char>(bytes[0]));
    if (lead.length == 0) return {1, false};
    for (std::size_t i = 1; i < lead.length; ++i) {
        if (i >= bytes.size()) return {i, false};
        const auto byte = static_cast<unsigned char>(bytes[i]);
        const ByteRange range = i == 1 ? lead.second : ByteRange{0x80, 0xbf};
        if (byte < range.low || byte > range.high) return {i, false};
    }
    return {lead.length, true};
}

}  // namespace

// Well-formed bytes are copied in runs, not one by one: run_start marks the first byte not yet
// copied. For 61 FF 62, the FF at index 1 appends "a" and one replacement and moves run_start to
// 2; the last append adds "b". Each ill-formed prefix becomes one replacement, however many bytes
// it has.
std::string valid_utf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t run_start = 0;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const Sequence sequence = next_sequence(bytes.substr(i));
        if (!sequence.complete) {
            text.append(bytes.substr(run_start, i - run_start)).append(kReplacementCharacter);
            run_start = i + sequence.length;
        }
        i += sequence.length;
    }
    // Copies the run still open at the end; run_start is at most bytes.size(), which substr
    // accepts and turns into an empty view.
    text.append(bytes.substr(run_start));
    return text;
}

// Equal UUIDs fall back on handles, so the order is the same every time, whatever order a backend
// found them in.
std::vector<Service> ordered_services(std::vector<Service> services) {
    std::ranges::stable_sort(services, [](const Service& a, const Service& b) {
        return std::tie(a.uuid, a.primary, a.handle) < std::tie(b.uuid, b.primary, b.handle);
    });
    for (auto& service : services) {
        std::ranges::stable_sort(
            service.characteristics, [](const Characteristic& a, const Characteristic& b) {
                return std::tie(a.uuid, a.value_handle) < std::tie(b.uuid, b.value_handle);
            });
    }
    return services;
}

// Sorts across services, so characteristics with the same UUID end up side by side even when
// different services hold them; the service's UUID and then the value handle decide between those.
std::vector<Characteristic> ordered_characteristics(const std::vector<Service>& services) {
    std::vector<Characteristic> characteristics;
    for (const auto& service : services) {
        characteristics.insert(characteristics.end(), service.characteristics.begin(),
                               service.characteristics.end());
    }
    std::ranges::stable_sort(characteristics, [](const Characteristic& a, const Characteristic& b) {
        return std::tie(a.uuid, a.service_uuid, a.value_handle) <
               std::tie(b.uuid, b.service_uuid, b.value_handle);
    });
    return characteristics;
}

// Sorts all three levels, descriptors included, by handle alone, unlike ordered_services, which
// puts UUIDs first and leaves descriptors as they came.
std::vector<Service> in_handle_order(std::vector<Service> services) {
    std::ranges::stable_sort(services, {}, &Service::handle);
    for (auto& service : services) {
        std::ranges::stable_sort(service.characteristics, {}, &Characteristic::value_handle);
        for (auto& characteristic : service.characteristics) {
            std::ranges::stable_sort(characteristic.descriptors, {}, &Descriptor::handle);
        }
    }
    return services;
}

std::string_view pairing_prompt_name(PairingPrompt prompt) {
    switch (prompt) {
        case PairingPrompt::DisplayPasskey:
            return "display_passkey";
        case PairingPrompt::DisplayPinCode:
            return "display_pin_code";
        case PairingPrompt::Confirm:
            return "confirm";
        case PairingPrompt::EnterPasskey:
            return "enter_passkey";
        case PairingPrompt::EnterPinCode:
            return "enter_pin_code";
    }
    // Reached by a value that is none of the enumerators, which is named like Confirm.
    return "confirm";
}

std::string_view address_type_name(AddressType type) {
    switch (type) {
        case AddressType::Public:
            return "public";
        case AddressType::Random:
            return "random";
    }
    return "";
}

// Searches through address_type_name, so the two directions can't disagree. The match is exact:
// "Public" with a capital gives nullopt.
std::optional<AddressType> address_type_named(std::string_view name) {
    for (const auto type : {AddressType::Public, AddressType::Random}) {
        if (address_type_name(type) == name) return type;
    }
    return std::nullopt;
}

namespace property {

std::optional<std::uint8_t> named(std::string_view name) {
    for (const auto& flag : kNames) {
        if (flag.name == name) return flag.bit;
    }
    return std::nullopt;
}

// The names come in the order of kNames, not in bit order as such, and a set bit that has no entry
// there is left out.
std::vector<std::string_view> names(std::uint8_t properties) {
    std::vector<std::string_view> set;
    for (const auto& flag : kNames) {
        if (properties & flag.bit) set.push_back(flag.name);
    }
    return set;
}

}  // namespace property

}  // namespace gattlink::central
