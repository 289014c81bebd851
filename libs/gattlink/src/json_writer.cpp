#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "gattlink/types.hpp"
#include "json_string.hpp"
#include "textcodec/hex_digits.hpp"

namespace gattlink {
namespace {

// Room for the fixed parts of a record (keys, quotes, braces); texts are added on top.
constexpr std::size_t kRecordOverhead = 96;

void append_escape(std::string& out, unsigned char c) {
    switch (c) {
        case '"':
            out.append("\\\"");
            return;
        case '\\':
            out.append("\\\\");
            return;
        case '\b':
            out.append("\\b");
            return;
        case '\t':
            out.append("\\t");
            return;
        case '\n':
            out.append("\\n");
            return;
        case '\f':
            out.append("\\f");
            return;
        case '\r':
            out.append("\\r");
            return;
        default: {
            out.append("\\u00");
            textcodec::append_hex_byte(out, c);
        }
    }
}

// Bytes that a JSON string cannot hold as they are: control characters, quotation mark, reverse solidus.
bool needs_escape(unsigned char c) {
    return c < 0x20 || c == '"' || c == '\\';
}

// Whether any of eight bytes needs an escape, by the "has a zero byte" and "has a byte less than n"
// bit tricks: the answer is exact, though not which byte it is.
bool any_needs_escape(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighBits = 0x8080808080808080;
    const auto has_zero_byte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighBits; };
    const std::uint64_t below_space = (word - kOnes * 0x20) & ~word & kHighBits;
    return (below_space | has_zero_byte(word ^ (kOnes * '"')) | has_zero_byte(word ^ (kOnes * '\\'))) != 0;
}

// Copies runs that need no escape in one piece, skipping eight clean bytes at a time: most texts
// (ids, UUIDs, hex values) are a single run.
void append_string(std::string& out, std::string_view text) {
    out.push_back('"');
    std::size_t run_start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text.size() - i >= sizeof(std::uint64_t)) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, sizeof word);
            if (!any_needs_escape(word)) {
                i += sizeof word;
                continue;
            }
        }
        const auto c = static_cast<unsigned char>(text[i]);
        if (needs_escape(c)) {
            out.append(text.data() + run_start, i - run_start);
            append_escape(out, c);
            run_start = i + 1;
        }
        ++i;
    }
    out.append(text.data() + run_start, text.size() - run_start);
    out.push_back('"');
}

void append_bool(std::string& out, bool value) {
    out.append(value ? "true" : "false");
}

void append_int(std::string& out, int value) {
    std::array<char, 12> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    out.append(digits.data(), end);
}

template <class T>
void append_list(std::string& out, const std::vector<T>& items) {
    out.push_back('[');
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i != 0) out.push_back(',');
        append_json(out, items[i]);
    }
    out.push_back(']');
}

void append_value(std::string& out, const std::string& text) {
    append_string(out, text);
}
void append_value(std::string& out, bool value) {
    append_bool(out, value);
}
void append_value(std::string& out, int value) {
    append_int(out, value);
}
// A list of texts (flags).
void append_value(std::string& out, const std::vector<std::string>& texts) {
    out.push_back('[');
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i != 0) out.push_back(',');
        append_string(out, texts[i]);
    }
    out.push_back(']');
}
void append_value(std::string& out, const std::optional<std::string>& text) {
    if (text) {
        append_string(out, *text);
    } else {
        out.append("null");
    }
}
template <class T>
void append_value(std::string& out, const std::vector<T>& items) {
    append_list(out, items);
}
template <class T>
requires requires(std::string& out, const T& value) {
    append_json(out, value);
}
void append_value(std::string& out, const T& value) {
    append_json(out, value);
}

// One member: `key` holds its separator, quoted name and colon (",\"id\":"), written in one piece.
template <class T>
void member(std::string& out, std::string_view key, const T& value) {
    out.append(key);
    append_value(out, value);
}

// The members after "type".
void append_members(std::string&, const events::ScanStarted&) {}
void append_members(std::string&, const events::ScanStopped&) {}

void append_members(std::string& out, const events::DeviceFound& event) {
    member(out, ",\"device\":", event.device);
}
void append_members(std::string& out, const events::DeviceUpdated& event) {
    member(out, ",\"device\":", event.device);
}
void append_members(std::string& out, const events::DeviceConnected& event) {
    member(out, ",\"id\":", event.id);
}
void append_members(std::string& out, const events::DeviceDisconnected& event) {
    member(out, ",\"id\":", event.id);
}
void append_members(std::string& out, const events::ServicesDiscovered& event) {
    member(out, ",\"device_id\":", event.device_id);
    member(out, ",\"services\":", event.services);
}
void append_members(std::string& out, const events::CharacteristicRead& event) {
    member(out, ",\"device_id\":", event.device_id);
    member(out, ",\"char_uuid\":", event.char_uuid);
    member(out, ",\"value\":", event.value);
}
void append_members(std::string& out, const events::CharacteristicWritten& event) {
    member(out, ",\"device_id\":", event.device_id);
    member(out, ",\"char_uuid\":", event.char_uuid);
}
void append_members(std::string& out, const events::CharacteristicNotify& event) {
    member(out, ",\"device_id\":", event.device_id);
    member(out, ",\"char_uuid\":", event.char_uuid);
    member(out, ",\"value\":", event.value);
}
void append_members(std::string& out, const events::AttributeNotify& event) {
    member(out, ",\"device_id\":", event.device_id);
    member(out, ",\"handle\":", int{event.handle});
    member(out, ",\"char_uuid\":", event.char_uuid);
    member(out, ",\"value\":", event.value);
}
void append_members(std::string& out, const events::Error& event) {
    member(out, ",\"message\":", event.message);
}
void append_adapter_state_members(std::string& out, const BleAdapterState& state) {
    member(out, "\"state\":", state.state);
    member(out, ",\"adapters\":", state.adapters);
    member(out, ",\"selected\":", state.selected);
}
void append_members(std::string& out, const events::AdapterStateChanged& event) {
    out.push_back(',');
    append_adapter_state_members(out, event.state);
}
void append_members(std::string& out, const events::ConnectionLost& event) {
    member(out, ",\"id\":", event.id);
    member(out, ",\"name\":", event.name);
}
void append_members(std::string& out, const events::PairingRequest& event) {
    member(out, ",\"request\":", event.request);
    member(out, ",\"id\":", event.id);
    member(out, ",\"prompt\":", event.prompt);
    member(out, ",\"passkey\":", event.passkey);
    member(out, ",\"pin_code\":", event.pin_code);
}
void append_members(std::string& out, const events::PairingEnded& event) {
    member(out, ",\"request\":", event.request);
}

// How much text an event carries, so its JSON is written into one allocation; notifications
// are the hot path.
std::size_t text_size(const auto&) {
    return 0;
}
std::size_t text_size(const events::CharacteristicRead& event) {
    return event.device_id.size() + event.char_uuid.size() + event.value.size();
}
std::size_t text_size(const events::CharacteristicNotify& event) {
    return event.device_id.size() + event.char_uuid.size() + event.value.size();
}
std::size_t text_size(const events::AttributeNotify& event) {
    return event.device_id.size() + event.char_uuid.size() + event.value.size();
}

}  // namespace

void append_json(std::string& out, const BleDevice& device) {
    out.reserve(out.size() + kRecordOverhead + device.id.size() + device.name.size() + device.address.size());
    member(out, "{\"id\":", device.id);
    member(out, ",\"name\":", device.name);
    member(out, ",\"rssi\":", device.rssi);
    member(out, ",\"address\":", device.address);
    member(out, ",\"connected\":", device.connected);
    out.push_back('}');
}

void append_json(std::string& out, const BleCharProperties& properties) {
    member(out, "{\"read\":", properties.read);
    member(out, ",\"write\":", properties.write);
    member(out, ",\"write_without_response\":", properties.write_without_response);
    member(out, ",\"notify\":", properties.notify);
    member(out, ",\"indicate\":", properties.indicate);
    out.push_back('}');
}

void append_json(std::string& out, const BleCharacteristic& characteristic) {
    member(out, "{\"uuid\":", characteristic.uuid);
    member(out, ",\"properties\":", characteristic.properties);
    member(out, ",\"value\":", characteristic.value);
    out.push_back('}');
}

void append_json(std::string& out, const BleService& service) {
    member(out, "{\"uuid\":", service.uuid);
    member(out, ",\"is_primary\":", service.is_primary);
    member(out, ",\"characteristics\":", service.characteristics);
    out.push_back('}');
}

void append_json(std::string& out, const BleDescriptor& descriptor) {
    member(out, "{\"uuid\":", descriptor.uuid);
    member(out, ",\"flags\":", descriptor.flags);
    out.push_back('}');
}

void append_json(std::string& out, const BleAttributeDescriptor& descriptor) {
    member(out, "{\"handle\":", int{descriptor.handle});
    member(out, ",\"uuid\":", descriptor.uuid);
    member(out, ",\"flags\":", descriptor.flags);
    out.push_back('}');
}

void append_json(std::string& out, const BleAttributeCharacteristic& characteristic) {
    member(out, "{\"handle\":", int{characteristic.handle});
    member(out, ",\"value_handle\":", int{characteristic.value_handle});
    member(out, ",\"uuid\":", characteristic.uuid);
    member(out, ",\"properties\":", characteristic.properties);
    member(out, ",\"descriptors\":", characteristic.descriptors);
    out.push_back('}');
}

void append_json(std::string& out, const BleAttributeService& service) {
    member(out, "{\"uuid\":", service.uuid);
    member(out, ",\"is_primary\":", service.is_primary);
    member(out, ",\"handle\":", int{service.handle});
    member(out, ",\"end_handle\":", int{service.end_handle});
    member(out, ",\"characteristics\":", service.characteristics);
    out.push_back('}');
}

void append_json(std::string& out, const BleLinkInfo& link) {
    out.append("{\"mtu\":");
    if (link.mtu) {
        append_int(out, *link.mtu);
    } else {
        out.append("null");
    }
    out.push_back('}');
}

void append_json(std::string& out, const BleAdapter& adapter) {
    member(out, "{\"id\":", adapter.id);
    member(out, ",\"alias\":", adapter.alias);
    member(out, ",\"address\":", adapter.address);
    member(out, ",\"powered\":", adapter.powered);
    out.push_back('}');
}

void append_json(std::string& out, const BleAdapterState& state) {
    out.push_back('{');
    append_adapter_state_members(out, state);
    out.push_back('}');
}

void append_json(std::string& out, const BlePairingState& state) {
    member(out, "{\"paired\":", state.paired);
    member(out, ",\"bonded\":", state.bonded);
    member(out, ",\"trusted\":", state.trusted);
    out.push_back('}');
}

void append_json(std::string& out, const BleEvent& event) {
    out.reserve(out.size() + kRecordOverhead +
                std::visit([](const auto& alternative) { return text_size(alternative); }, event));
    std::visit(
        [&out](const auto& alternative) {
            out.append("{\"type\":\"");
            out.append(alternative.kTag);
            out.push_back('"');
            append_members(out, alternative);
        },
        event);
    out.push_back('}');
}

void append_json_string(std::string& out, std::string_view text) {
    append_string(out, text);
}

void append_json(std::string& out, const std::vector<BleDevice>& devices) {
    append_list(out, devices);
}

void append_json(std::string& out, const std::vector<BleService>& services) {
    append_list(out, services);
}

void append_json(std::string& out, const std::vector<BleDescriptor>& descriptors) {
    append_list(out, descriptors);
}

void append_json(std::string& out, const std::vector<BleAttributeService>& services) {
    append_list(out, services);
}

}  // namespace gattlink
