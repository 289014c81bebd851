// The records' JSON writer: random records and events, serialised, must parse back with
// nlohmann::json into exactly what was written.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "gattlink/types.hpp"

namespace {

using nlohmann::json;
using namespace gattlink;

// Valid UTF-8 of any code point (the writer's contract): mostly ASCII, which holds every character
// the writer escapes, with some multi-byte sequences.
std::string text(FuzzedDataProvider& in) {
    std::string out;
    const auto length = in.ConsumeIntegralInRange<std::size_t>(0, 24);
    // The length counts code points, not bytes, and is only an upper limit: the text ends early
    // once the input is used up.
    for (std::size_t i = 0; i < length && in.remaining_bytes() > 0; ++i) {
        const auto byte = in.ConsumeIntegral<std::uint8_t>();
        if (byte < 0x80) {
            out.push_back(static_cast<char>(byte));
            continue;
        }
        auto cp = in.ConsumeIntegralInRange<std::uint32_t>(0x80, 0x10ffff);
        if (cp >= 0xd800 && cp <= 0xdfff) cp = 0xfffd;  // surrogates are not characters
        // The branches write the lead byte and any middle bytes; the last byte is shared by all
        // lengths and added below. For example, U+00E9 becomes C3 A9, and U+20AC becomes E2 82 AC.
        if (cp < 0x800) {
            out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
        } else {
            out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
        }
        if (cp >= 0x80) out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    }
    return out;
}

BleDevice device(FuzzedDataProvider& in) {
    BleDevice d;
    d.id = text(in);
    d.name = text(in);
    d.rssi = in.ConsumeIntegral<std::int16_t>();
    d.address = text(in);
    d.connected = in.ConsumeBool();
    return d;
}

BleCharacteristic characteristic(FuzzedDataProvider& in) {
    BleCharacteristic c;
    c.uuid = text(in);
    // Initialisers in braces are evaluated from left to right, so the same input always gives the
    // same five flags.
    c.properties = {in.ConsumeBool(), in.ConsumeBool(), in.ConsumeBool(), in.ConsumeBool(), in.ConsumeBool()};
    // Without this the value stays absent, which is distinct from an empty text; both forms have
    // to survive the round trip.
    if (in.ConsumeBool()) c.value = text(in);
    return c;
}

BleService service(FuzzedDataProvider& in) {
    BleService s;
    s.uuid = text(in);
    s.is_primary = in.ConsumeBool();
    const auto count = in.ConsumeIntegralInRange<std::size_t>(0, 4);
    for (std::size_t i = 0; i < count; ++i) s.characteristics.push_back(characteristic(in));
    return s;
}

// At most 3 services of at most 4 characteristics each, so one list holds no more than 12
// characteristics.
std::vector<BleService> services(FuzzedDataProvider& in) {
    std::vector<BleService> list;
    const auto count = in.ConsumeIntegralInRange<std::size_t>(0, 3);
    for (std::size_t i = 0; i < count; ++i) list.push_back(service(in));
    return list;
}

BleEvent event(FuzzedDataProvider& in) {
    // The range includes both ends, so each alternative's number can be drawn. The numbers are
    // only choices made here; an alternative added to the variant also needs a case, or its number
    // falls to the default and yields another PairingEnded.
    switch (in.ConsumeIntegralInRange<int>(0, std::variant_size_v<BleEvent> - 1)) {
        case 0:
            return events::ScanStarted{};
        case 1:
            return events::ScanStopped{};
        case 2:
            return events::DeviceFound{device(in)};
        case 3:
            return events::DeviceUpdated{device(in)};
        case 4:
            return events::DeviceConnected{text(in)};
        case 5:
            return events::DeviceDisconnected{text(in)};
        case 6: {
            auto id = text(in);
            return events::ServicesDiscovered{std::move(id), services(in)};
        }
        case 7: {
            auto id = text(in);
            auto uuid = text(in);
            return events::CharacteristicRead{std::move(id), std::move(uuid), text(in)};
        }
        case 8: {
            auto id = text(in);
            return events::CharacteristicWritten{std::move(id), text(in)};
        }
        case 9: {
            auto id = text(in);
            auto uuid = text(in);
            return events::CharacteristicNotify{std::move(id), std::move(uuid), text(in)};
        }
        case 10:
            return events::Error{text(in)};
        case 11: {
            BleAdapterState state{text(in), {}, std::nullopt};
            const auto count = in.ConsumeIntegralInRange<std::size_t>(0, 3);
            for (std::size_t i = 0; i < count; ++i) {
                auto id = text(in);
                auto alias = text(in);
                state.adapters.push_back({std::move(id), std::move(alias), text(in), in.ConsumeBool()});
            }
            // The selected text is drawn on its own and need not match the id of an adapter in the
            // list.
            if (in.ConsumeBool()) state.selected = text(in);
            return events::AdapterStateChanged{std::move(state)};
        }
        case 12: {
            auto id = text(in);
            return events::ConnectionLost{std::move(id), text(in)};
        }
        case 13: {
            events::PairingRequest request{in.ConsumeIntegral<int>(), text(in), text(in), std::nullopt,
                                           std::nullopt};
            // Passkey and PIN code are drawn independently, so requests with both, either or
            // neither occur.
            if (in.ConsumeBool()) request.passkey = text(in);
            if (in.ConsumeBool()) request.pin_code = text(in);
            return request;
        }
        default:
            return events::PairingEnded{in.ConsumeIntegral<int>()};
    }
}

// Readers of the JSON forms; at() throws on a missing member and get() on a wrong type, and each
// object must hold exactly the members read.
void require(bool condition) {
    // Aborting makes the fuzzer record the input as a crash, and unlike assert it still works when
    // NDEBUG is defined.
    if (!condition) std::abort();
}

// The values fill the record by position, so their order has to follow the order of its members.
// Swapping two of the texts would still compile and only show up as a failed comparison.
BleDevice read_device(const json& j) {
    require(j.is_object() && j.size() == 5);
    return {j.at("id").get<std::string>(), j.at("name").get<std::string>(), j.at("rssi").get<std::int16_t>(),
            j.at("address").get<std::string>(), j.at("connected").get<bool>()};
}

BleCharacteristic read_characteristic(const json& j) {
    // The value counts towards the three members even when it is absent from the record: it has to
    // be written as null, not left out.
    require(j.is_object() && j.size() == 3);
    const json& p = j.at("properties");
    require(p.is_object() && p.size() == 5);
    BleCharacteristic c{
        j.at("uuid").get<std::string>(),
        {p.at("read").get<bool>(), p.at("write").get<bool>(), p.at("write_without_response").get<bool>(),
         p.at("notify").get<bool>(), p.at("indicate").get<bool>()},
        std::nullopt};
    // Null reads back as no value, while an empty string reads back as a value that is empty.
    if (!j.at("value").is_null()) c.value = j.at("value").get<std::string>();
    return c;
}

BleService read_service(const json& j) {
    require(j.is_object() && j.size() == 3);
    BleService s{j.at("uuid").get<std::string>(), j.at("is_primary").get<bool>(), {}};
    require(j.at("characteristics").is_array());
    for (const auto& c : j.at("characteristics")) s.characteristics.push_back(read_characteristic(c));
    return s;
}

std::vector<BleService> read_services(const json& j) {
    require(j.is_array());
    std::vector<BleService> list;
    for (const auto& s : j) list.push_back(read_service(s));
    return list;
}

// Picks the event by its "type" text and rebuilds it from the remaining members. The comma
// expressions check the member count first, so an extra member is caught even though nothing reads
// it.
BleEvent read_event(const json& j) {
    require(j.is_object());
    const auto type = j.at("type").get<std::string>();
    // The count leaves out "type", hence the one added: device_found passes 1 and the object has
    // to hold exactly 2 members.
    const auto members = [&](std::size_t count) { require(j.size() == count + 1); };
    const auto str = [&](const char* key) { return j.at(key).get<std::string>(); };
    if (type == "scan_started") return members(0), events::ScanStarted{};
    if (type == "scan_stopped") return members(0), events::ScanStopped{};
    if (type == "device_found") return members(1), events::DeviceFound{read_device(j.at("device"))};
    if (type == "device_updated") return members(1), events::DeviceUpdated{read_device(j.at("device"))};
    if (type == "device_connected") return members(1), events::DeviceConnected{str("id")};
    if (type == "device_disconnected") return members(1), events::DeviceDisconnected{str("id")};
    if (type == "services_discovered") {
        return members(2), events::ServicesDiscovered{str("device_id"), read_services(j.at("services"))};
    }
    if (type == "characteristic_read") {
        return members(3), events::CharacteristicRead{str("device_id"), str("char_uuid"), str("value")};
    }
    if (type == "characteristic_written") {
        return members(2), events::CharacteristicWritten{str("device_id"), str("char_uuid")};
    }
    if (type == "characteristic_notify") {
        return members(3), events::CharacteristicNotify{str("device_id"), str("char_uuid"), str("value")};
    }
    // at() throws when the key is missing, so an optional member has to be present and null to
    // read as absent.
    const auto optional_str = [&](const char* key) {
        return j.at(key).is_null() ? std::nullopt : std::optional(str(key));
    };
    if (type == "adapter_state") {
        members(3);
        BleAdapterState state{str("state"), {}, optional_str("selected")};
        require(j.at("adapters").is_array());
        for (const auto& a : j.at("adapters")) {
            require(a.is_object() && a.size() == 4);
            state.adapters.push_back({a.at("id").get<std::string>(), a.at("alias").get<std::string>(),
                                      a.at("address").get<std::string>(), a.at("powered").get<bool>()});
        }
        return events::AdapterStateChanged{std::move(state)};
    }
    if (type == "connection_lost") return members(2), events::ConnectionLost{str("id"), str("name")};
    if (type == "pairing_request") {
        return members(5), events::PairingRequest{j.at("request").get<int>(), str("id"), str("prompt"),
                                                  optional_str("passkey"), optional_str("pin_code")};
    }
    if (type == "pairing_ended") return members(1), events::PairingEnded{j.at("request").get<int>()};
    // Every other known type has returned by now, so an unknown type text aborts here.
    require(type == "error");
    return members(1), events::Error{str("message")};
}

bool same_event(const BleEvent& a, const BleEvent& b) {
    // Equal indexes guarantee that b holds the same alternative as a, so the std::get below cannot
    // throw.
    if (a.index() != b.index()) return false;
    return std::visit(
        [&](const auto& left) {
            using Event = std::decay_t<decltype(left)>;
            const auto& right = std::get<Event>(b);
            if constexpr (std::is_empty_v<Event>) {
                return true;
            } else if constexpr (requires { left.state; }) {
                return left.state == right.state;
            } else if constexpr (requires { left.prompt; }) {
                return left.request == right.request && left.id == right.id && left.prompt == right.prompt &&
                       left.passkey == right.passkey && left.pin_code == right.pin_code;
            } else if constexpr (requires { left.request; }) {
                return left.request == right.request;
            } else if constexpr (requires { left.name; }) {
                return left.id == right.id && left.name == right.name;
            } else if constexpr (requires { left.device; }) {
                return left.device == right.device;
            } else if constexpr (requires { left.services; }) {
                return left.device_id == right.device_id && left.services == right.services;
            } else if constexpr (requires { left.message; }) {
                return left.message == right.message;
            } else if constexpr (requires { left.id; }) {
                return left.id == right.id;
            } else if constexpr (requires { left.value; }) {
                return left.device_id == right.device_id && left.char_uuid == right.char_uuid &&
                       left.value == right.value;
            } else {
                return left.device_id == right.device_id && left.char_uuid == right.char_uuid;
            }
        },
        a);
}

// Parses without exceptions: malformed text, including invalid UTF-8, gives a discarded value,
// which aborts.
json parse(const std::string& text) {
    auto parsed = json::parse(text, nullptr, false);
    require(!parsed.is_discarded());
    return parsed;
}

}  // namespace

// The first number drawn chooses one of three round trips: a device list, a service list or a
// batch of events. Each builds records from the input, serialises them, parses the text, reads it
// back into records and compares those with the originals.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    try {
        switch (in.ConsumeIntegralInRange<int>(0, 2)) {
            case 0: {
                std::vector<BleDevice> devices;
                const auto count = in.ConsumeIntegralInRange<std::size_t>(0, 4);
                for (std::size_t i = 0; i < count; ++i) devices.push_back(device(in));
                const json j = parse(to_json(devices));
                // The sizes have to agree before the loop, because indexing a const json array
                // past its end is undefined.
                require(j.is_array() && j.size() == devices.size());
                for (std::size_t i = 0; i < devices.size(); ++i) require(read_device(j[i]) == devices[i]);
                break;
            }
            case 1: {
                const auto list = services(in);
                // One comparison covers the whole tree, including the number and order of services
                // and characteristics.
                require(read_services(parse(to_json(list))) == list);
                break;
            }
            default: {
                // Events follow one another in one buffer, as the event path batches them.
                std::vector<BleEvent> batch;
                // The brackets and commas are written here, so append_json has to add exactly one
                // value after what the buffer already holds. With no input left the text is "[]",
                // which has to parse as an empty array.
                std::string out = "[";
                // Stops at 8 events or when the input runs out, since an exhausted provider would
                // only go on giving default values.
                while (in.remaining_bytes() > 0 && batch.size() < 8) {
                    if (!batch.empty()) out.push_back(',');
                    batch.push_back(event(in));
                    // Serialises the stored event itself, so the text and the later comparison
                    // start from the same object.
                    append_json(out, batch.back());
                }
                out.push_back(']');
                const json j = parse(out);
                require(j.is_array() && j.size() == batch.size());
                for (std::size_t i = 0; i < batch.size(); ++i)
                    require(same_event(read_event(j[i]), batch[i]));
            }
        }
    } catch (const json::exception&) {
        std::abort();  // a member missing or of the wrong type
    }
    return 0;
}
