#include "gattlink/device_profile.hpp"

#include <array>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "gattlink/hex.hpp"
#include "userfiles/read.hpp"

namespace gattlink {

namespace {

using Json = nlohmann::ordered_json;

// Bluetooth caps an attribute value at 512 bytes; a longer one is not something a device sent.
constexpr std::size_t kMaxValueBytes = 512;
// The longest offset as a plain count of microseconds, ready to serve as the upper bound for
// `whole`.
constexpr std::int64_t kMaxOffsetMicros =
    std::chrono::duration_cast<std::chrono::microseconds>(kProfileNotificationSpan).count();

// Keeps an absent value apart from an empty one: only the absent value becomes null, and
// optional_bytes turns null back into absent.
Json hex_or_null(const std::optional<std::vector<std::uint8_t>>& value) {
    return value ? Json(bytes_to_hex(*value)) : Json(nullptr);
}

template <class T>
Json or_null(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Json advertising_json(const central::AdvertisingData& data) {
    Json out = Json::object();
    if (data.address_type)
        out["address_type"] = central::address_type_name(*data.address_type);
    else
        out["address_type"] = nullptr;
    out["tx_power"] = or_null(data.tx_power);
    out["appearance"] = or_null(data.appearance);
    out["manufacturer_data"] = Json::array();
    for (const auto& entry : data.manufacturer_data)
        out["manufacturer_data"].push_back(
            {{"company_id", entry.company_id}, {"value", bytes_to_hex(entry.value)}});
    out["service_data"] = Json::array();
    for (const auto& entry : data.service_data)
        out["service_data"].push_back(
            {{"uuid", entry.uuid.to_string()}, {"value", bytes_to_hex(entry.value)}});
    out["service_uuids"] = Json::array();
    for (const auto& uuid : data.service_uuids) out["service_uuids"].push_back(uuid.to_string());
    out["structures"] = Json::array();
    for (const auto& structure : data.structures)
        out["structures"].push_back({{"type", structure.type}, {"value", bytes_to_hex(structure.value)}});
    out["flags"] = data.flags ? Json(bytes_to_hex(*data.flags)) : Json(nullptr);
    out["connectable"] = or_null(data.connectable);
    return out;
}

Json characteristic_json(const ProfileCharacteristic& characteristic) {
    Json descriptors = Json::array();
    for (const auto& descriptor : characteristic.descriptors) {
        descriptors.push_back({{"uuid", descriptor.uuid.to_string()},
                               {"handle", descriptor.handle},
                               {"flags", descriptor.flags},
                               {"value", hex_or_null(descriptor.value)}});
    }
    return {{"uuid", characteristic.uuid.to_string()},
            {"handle", characteristic.handle},
            {"value_handle", characteristic.value_handle},
            {"properties", central::property::names(characteristic.properties)},
            {"value", hex_or_null(characteristic.value)},
            {"descriptors", std::move(descriptors)}};
}

// Reading: every check names the field it refuses, as a path from the document's root.
using Refusal = std::string;

// Carries the path of the value being read, for use in refusals. Going deeper makes a new Reader
// and leaves the old one as it was, so one `at` can serve many fields. From the root, member
// "services", item 0 and member "uuid" give "services[0].uuid".
class Reader {
  public:
    explicit Reader(std::string path) : path_(std::move(path)) {}

    Reader member(std::string_view name) const {
        // At the root the path is empty, and the name stands alone without a leading dot.
        return Reader(path_.empty() ? std::string(name) : path_ + "." + std::string(name));
    }
    Reader item(std::size_t index) const { return Reader(path_ + "[" + std::to_string(index) + "]"); }

    // Returns the error wrapped as unexpected, which converts to a Read of whatever type the
    // calling function returns.
    std::unexpected<Refusal> refuse(std::string_view reason) const {
        return std::unexpected("Invalid device profile: " + path_ + ": " + std::string(reason));
    }

  private:
    std::string path_;
};

template <class T>
using Read = std::expected<T, Refusal>;

// The pointer leads into the parsed document and holds only as long as that document does. A
// missing field is refused here, while one that is present but null is passed on for the caller to
// judge.
Read<const Json*> field(const Json& object, const Reader& at, std::string_view name) {
    const auto found = object.find(name);
    if (found == object.end()) return at.member(name).refuse("missing");
    return &*found;
}

// Tests the type only when the field was found; a refusal for a missing field is returned as it
// is.
Read<const Json*> object_field(const Json& object, const Reader& at, std::string_view name) {
    auto value = field(object, at, name);
    if (value && !(*value)->is_object()) return at.member(name).refuse("not an object");
    return value;
}

Read<const Json*> list_field(const Json& object, const Reader& at, std::string_view name) {
    auto value = field(object, at, name);
    if (value && !(*value)->is_array()) return at.member(name).refuse("not a list");
    return value;
}

// Accepts JSON integers within both bounds, ends included. A number written with a fraction or
// exponent, such as 5.0, is held as floating point and refused even if its value is whole.
Read<std::int64_t> whole(const Json& value, const Reader& at, std::int64_t low, std::int64_t high) {
    const std::string range =
        "not a whole number from " + std::to_string(low) + " to " + std::to_string(high);
    if (!value.is_number_integer()) return at.refuse(range);
    // Unsigned numbers beyond the signed range are cut to its maximum before the bounds are
    // checked. Converted directly, 18446744073709551615 would become -1 and pass for a valid
    // tx_power.
    const auto number =
        value.is_number_unsigned() &&
                value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())
            ? std::numeric_limits<std::int64_t>::max()
            : value.get<std::int64_t>();
    if (number < low || number > high) return at.refuse(range);
    return number;
}

Read<std::string> text(const Json& value, const Reader& at) {
    if (!value.is_string()) return at.refuse("not text");
    return value.get<std::string>();
}

// Text that does not parse and a value that is not text get the same reason, as both fail to be a
// UUID.
Read<Uuid> uuid(const Json& value, const Reader& at) {
    if (!value.is_string()) return at.refuse("not a UUID");
    auto parsed = Uuid::parse(value.get<std::string>());
    if (!parsed) return at.refuse("not a UUID");
    return *parsed;
}

Read<std::vector<std::uint8_t>> bytes(const Json& value, const Reader& at) {
    if (!value.is_string()) return at.refuse("not hex value text");
    // A reference is enough here, because the string lives in the document and is only inspected.
    const auto& digits = value.get_ref<const std::string&>();
    // Both conditions must hold before hex_to_bytes is called, since its result is dereferenced
    // below without a check.
    if (digits.size() % 2 != 0 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return at.refuse("not hex value text");
    // Two digits make one byte, so 1024 digits are accepted and 1026 are refused. The test comes
    // before any conversion work.
    if (digits.size() / 2 > kMaxValueBytes) return at.refuse("longer than 512 bytes");
    return *hex_to_bytes(digits);
}

// The outer result tells whether reading worked, the inner one whether there is a value. Null is
// therefore a success that holds an empty optional.
Read<std::optional<std::vector<std::uint8_t>>> optional_bytes(const Json& value, const Reader& at) {
    if (value.is_null()) return std::nullopt;
    auto read = bytes(value, at);
    if (!read) return std::unexpected(read.error());
    return std::move(*read);
}

// Stops at the first entry that is not text and names its index, so the result is either the full
// list or a refusal.
Read<std::vector<std::string>> texts(const Json& value, const Reader& at) {
    if (!value.is_array()) return at.refuse("not a list");
    std::vector<std::string> out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        auto entry = text(value[i], at.item(i));
        if (!entry) return std::unexpected(entry.error());
        out.push_back(std::move(*entry));
    }
    return out;
}

Read<std::uint8_t> properties(const Json& value, const Reader& at) {
    auto names = texts(value, at);
    if (!names) return std::unexpected(names.error());
    std::uint8_t bits = 0;
    for (std::size_t i = 0; i < names->size(); ++i) {
        const auto bit = central::property::named((*names)[i]);
        if (!bit) return at.item(i).refuse("not a characteristic property");
        bits |= *bit;
    }
    return bits;
}

// The AD structures, flags and connectable flag as received; a profile saved before they were kept
// has none of them.
Read<void> received(const Json& object, const Reader& at, central::AdvertisingData& data) {
    if (object.contains("structures")) {
        auto structures = list_field(object, at, "structures");
        if (!structures) return std::unexpected(structures.error());
        for (std::size_t i = 0; i < (*structures)->size(); ++i) {
            const Reader entry_at = at.member("structures").item(i);
            const Json& entry = (**structures)[i];
            if (!entry.is_object()) return entry_at.refuse("not an object");
            auto type = field(entry, entry_at, "type");
            if (!type) return std::unexpected(type.error());
            auto number = whole(**type, entry_at.member("type"), 0, 0xFF);
            if (!number) return std::unexpected(number.error());
            auto value = field(entry, entry_at, "value");
            if (!value) return std::unexpected(value.error());
            auto read = bytes(**value, entry_at.member("value"));
            if (!read) return std::unexpected(read.error());
            data.structures.push_back({std::uint8_t(*number), std::move(*read)});
        }
    }
    if (const auto flags = object.find("flags"); flags != object.end()) {
        auto read = optional_bytes(*flags, at.member("flags"));
        if (!read) return std::unexpected(read.error());
        data.flags = std::move(*read);
    }
    if (const auto connectable = object.find("connectable"); connectable != object.end()) {
        if (connectable->is_boolean())
            data.connectable = connectable->get<bool>();
        else if (!connectable->is_null())
            return at.member("connectable").refuse("not true, false or null");
    }
    return {};
}

Read<central::AdvertisingData> advertising(const Json& object, const Reader& at) {
    central::AdvertisingData data;
    auto type = field(object, at, "address_type");
    if (!type) return std::unexpected(type.error());
    if (!(*type)->is_null()) {
        const auto* name = (*type)->get_ptr<const std::string*>();
        data.address_type = name ? central::address_type_named(*name) : std::nullopt;
        if (!data.address_type) return at.member("address_type").refuse("not \"public\", \"random\" or null");
    }

    auto tx_power = field(object, at, "tx_power");
    if (!tx_power) return std::unexpected(tx_power.error());
    if (!(*tx_power)->is_null()) {
        auto dbm = whole(**tx_power, at.member("tx_power"), -128, 127);
        if (!dbm) return std::unexpected(dbm.error());
        data.tx_power = std::int16_t(*dbm);
    }
    auto appearance = field(object, at, "appearance");
    if (!appearance) return std::unexpected(appearance.error());
    if (!(*appearance)->is_null()) {
        auto value = whole(**appearance, at.member("appearance"), 0, 0xFFFF);
        if (!value) return std::unexpected(value.error());
        data.appearance = std::uint16_t(*value);
    }

    auto manufacturer = list_field(object, at, "manufacturer_data");
    if (!manufacturer) return std::unexpected(manufacturer.error());
    for (std::size_t i = 0; i < (*manufacturer)->size(); ++i) {
        const Reader entry_at = at.member("manufacturer_data").item(i);
        const Json& entry = (**manufacturer)[i];
        if (!entry.is_object()) return entry_at.refuse("not an object");
        auto company = field(entry, entry_at, "company_id");
        if (!company) return std::unexpected(company.error());
        auto id = whole(**company, entry_at.member("company_id"), 0, 0xFFFF);
        if (!id) return std::unexpected(id.error());
        auto value = field(entry, entry_at, "value");
        if (!value) return std::unexpected(value.error());
        auto read = bytes(**value, entry_at.member("value"));
        if (!read) return std::unexpected(read.error());
        data.manufacturer_data.push_back({std::uint16_t(*id), std::move(*read)});
    }

    auto service_data = list_field(object, at, "service_data");
    if (!service_data) return std::unexpected(service_data.error());
    for (std::size_t i = 0; i < (*service_data)->size(); ++i) {
        const Reader entry_at = at.member("service_data").item(i);
        const Json& entry = (**service_data)[i];
        if (!entry.is_object()) return entry_at.refuse("not an object");
        auto key = field(entry, entry_at, "uuid");
        if (!key) return std::unexpected(key.error());
        auto parsed = uuid(**key, entry_at.member("uuid"));
        if (!parsed) return std::unexpected(parsed.error());
        auto value = field(entry, entry_at, "value");
        if (!value) return std::unexpected(value.error());
        auto read = bytes(**value, entry_at.member("value"));
        if (!read) return std::unexpected(read.error());
        data.service_data.push_back({*parsed, std::move(*read)});
    }

    auto services = list_field(object, at, "service_uuids");
    if (!services) return std::unexpected(services.error());
    for (std::size_t i = 0; i < (*services)->size(); ++i) {
        auto parsed = uuid((**services)[i], at.member("service_uuids").item(i));
        if (!parsed) return std::unexpected(parsed.error());
        data.service_uuids.push_back(*parsed);
    }
    if (auto read = received(object, at, data); !read) return std::unexpected(read.error());
    return data;
}

// What the tree's handles must keep to while it is read: each greater than the one before it in the
// document, and inside its service's range. A version 1 profile has no handles; the tree is numbered
// as a simulated peripheral numbers its attributes, one after the other from 0x0001.
class HandleCursor {
  public:
    explicit HandleCursor(int version) : recorded_(version >= 2) {}

    bool recorded() const { return recorded_; }

    // The handle of the next attribute: the document's, checked, or the next number.
    Read<std::uint16_t> next(const Json& object, const Reader& at, std::string_view name) {
        if (!recorded_) {
            if (last_ == 0xFFFF) return at.refuse("more attributes than a peripheral has handles");
            return ++last_;
        }
        auto value = field(object, at, name);
        if (!value) return std::unexpected(value.error());
        auto number = whole(**value, at.member(name), 1, 0xFFFF);
        if (!number) return std::unexpected(number.error());
        if (*number <= last_) return at.member(name).refuse("not greater than the handle before it");
        if (*number > end_) return at.member(name).refuse("beyond its service's end_handle");
        last_ = std::uint16_t(*number);
        return last_;
    }

    // A service begins at `handle`; its range ends at the document's end_handle.
    Read<std::uint16_t> begin_service(const Json& object, const Reader& at, std::uint16_t handle) {
        end_ = 0xFFFF;
        if (!recorded_) return handle;
        auto value = field(object, at, "end_handle");
        if (!value) return std::unexpected(value.error());
        auto number = whole(**value, at.member("end_handle"), 1, 0xFFFF);
        if (!number) return std::unexpected(number.error());
        if (*number < handle) return at.member("end_handle").refuse("less than the service's handle");
        end_ = std::uint16_t(*number);
        return end_;
    }

    // The service's range is over; a numbered one ends at its last attribute.
    std::uint16_t end_service() {
        const std::uint16_t end = recorded_ ? end_ : last_;
        last_ = end;
        end_ = 0xFFFF;
        return end;
    }

  private:
    bool recorded_;
    std::uint16_t last_ = 0;
    std::uint16_t end_ = 0xFFFF;
};

Read<ProfileDescriptor> descriptor(const Json& object, const Reader& at, HandleCursor& handles) {
    if (!object.is_object()) return at.refuse("not an object");
    ProfileDescriptor out;
    auto key = field(object, at, "uuid");
    if (!key) return std::unexpected(key.error());
    auto parsed = uuid(**key, at.member("uuid"));
    if (!parsed) return std::unexpected(parsed.error());
    out.uuid = *parsed;
    auto handle = handles.next(object, at, "handle");
    if (!handle) return std::unexpected(handle.error());
    out.handle = *handle;
    auto flags = field(object, at, "flags");
    if (!flags) return std::unexpected(flags.error());
    auto names = texts(**flags, at.member("flags"));
    if (!names) return std::unexpected(names.error());
    out.flags = std::move(*names);
    auto value = field(object, at, "value");
    if (!value) return std::unexpected(value.error());
    auto read = optional_bytes(**value, at.member("value"));
    if (!read) return std::unexpected(read.error());
    out.value = std::move(*read);
    return out;
}

Read<ProfileCharacteristic> characteristic(const Json& object, const Reader& at, HandleCursor& handles) {
    if (!object.is_object()) return at.refuse("not an object");
    ProfileCharacteristic out;
    auto key = field(object, at, "uuid");
    if (!key) return std::unexpected(key.error());
    auto parsed = uuid(**key, at.member("uuid"));
    if (!parsed) return std::unexpected(parsed.error());
    out.uuid = *parsed;
    auto declaration = handles.next(object, at, "handle");
    if (!declaration) return std::unexpected(declaration.error());
    out.handle = *declaration;
    // Bluetooth places a characteristic's value right after its declaration.
    auto value_handle = handles.next(object, at, "value_handle");
    if (!value_handle) return std::unexpected(value_handle.error());
    if (*value_handle != out.handle + 1)
        return at.member("value_handle").refuse("not the handle after the characteristic's");
    out.value_handle = *value_handle;
    auto props = field(object, at, "properties");
    if (!props) return std::unexpected(props.error());
    auto bits = properties(**props, at.member("properties"));
    if (!bits) return std::unexpected(bits.error());
    out.properties = *bits;
    auto value = field(object, at, "value");
    if (!value) return std::unexpected(value.error());
    auto read = optional_bytes(**value, at.member("value"));
    if (!read) return std::unexpected(read.error());
    out.value = std::move(*read);
    auto descriptors = list_field(object, at, "descriptors");
    if (!descriptors) return std::unexpected(descriptors.error());
    for (std::size_t i = 0; i < (*descriptors)->size(); ++i) {
        auto entry = descriptor((**descriptors)[i], at.member("descriptors").item(i), handles);
        if (!entry) return std::unexpected(entry.error());
        out.descriptors.push_back(std::move(*entry));
    }
    return out;
}

Read<ProfileService> service(const Json& object, const Reader& at, HandleCursor& handles) {
    if (!object.is_object()) return at.refuse("not an object");
    ProfileService out;
    auto key = field(object, at, "uuid");
    if (!key) return std::unexpected(key.error());
    auto parsed = uuid(**key, at.member("uuid"));
    if (!parsed) return std::unexpected(parsed.error());
    out.uuid = *parsed;
    auto primary = field(object, at, "primary");
    if (!primary) return std::unexpected(primary.error());
    if (!(*primary)->is_boolean()) return at.member("primary").refuse("not true or false");
    out.primary = (*primary)->get<bool>();
    auto handle = handles.next(object, at, "handle");
    if (!handle) return std::unexpected(handle.error());
    out.handle = *handle;
    if (auto end = handles.begin_service(object, at, out.handle); !end) return std::unexpected(end.error());
    auto characteristics = list_field(object, at, "characteristics");
    if (!characteristics) return std::unexpected(characteristics.error());
    for (std::size_t i = 0; i < (*characteristics)->size(); ++i) {
        auto entry = characteristic((**characteristics)[i], at.member("characteristics").item(i), handles);
        if (!entry) return std::unexpected(entry.error());
        out.characteristics.push_back(std::move(*entry));
    }
    out.end_handle = handles.end_service();
    return out;
}

bool sends_notifications(const ProfileCharacteristic& characteristic) {
    return (characteristic.properties & (central::property::kNotify | central::property::kIndicate)) != 0;
}

// The characteristic that notifies or indicates at this value handle, or the first that does with
// this UUID.
const ProfileCharacteristic* notifier_at(const DeviceProfile& profile, std::uint16_t value_handle) {
    for (const auto& service : profile.services) {
        for (const auto& characteristic : service.characteristics) {
            if (characteristic.value_handle == value_handle && sends_notifications(characteristic))
                return &characteristic;
        }
    }
    return nullptr;
}

const ProfileCharacteristic* first_notifier(const DeviceProfile& profile, const Uuid& uuid) {
    for (const auto& service : profile.services) {
        for (const auto& characteristic : service.characteristics) {
            if (characteristic.uuid == uuid && sends_notifications(characteristic)) return &characteristic;
        }
    }
    return nullptr;
}

Read<ProfileNotification> notification(const Json& object, const Reader& at, const DeviceProfile& profile,
                                       const HandleCursor& handles) {
    if (!object.is_object()) return at.refuse("not an object");
    ProfileNotification out;
    auto offset = field(object, at, "t_us");
    if (!offset) return std::unexpected(offset.error());
    auto micros = whole(**offset, at.member("t_us"), 0, kMaxOffsetMicros);
    if (!micros) return std::unexpected(micros.error());
    out.offset = std::chrono::microseconds(*micros);
    const ProfileCharacteristic* sender = nullptr;
    if (handles.recorded()) {
        auto handle = field(object, at, "handle");
        if (!handle) return std::unexpected(handle.error());
        auto number = whole(**handle, at.member("handle"), 1, 0xFFFF);
        if (!number) return std::unexpected(number.error());
        sender = notifier_at(profile, std::uint16_t(*number));
        if (!sender)
            return at.member("handle").refuse("no characteristic of the profile notifies or indicates there");
    }
    auto key = field(object, at, "uuid");
    if (!key) return std::unexpected(key.error());
    auto parsed = uuid(**key, at.member("uuid"));
    if (!parsed) return std::unexpected(parsed.error());
    if (!sender) {
        sender = first_notifier(profile, *parsed);
        if (!sender)
            return at.member("uuid").refuse("no characteristic of the profile notifies or indicates it");
    }
    if (sender->uuid != *parsed)
        return at.member("uuid").refuse("not the UUID of the characteristic at that handle");
    out.characteristic = *parsed;
    out.value_handle = sender->value_handle;
    auto value = field(object, at, "value");
    if (!value) return std::unexpected(value.error());
    auto read = bytes(**value, at.member("value"));
    if (!read) return std::unexpected(read.error());
    out.value = std::move(*read);
    return out;
}

Read<DeviceProfile> profile(const Json& root) {
    const Reader at("");
    if (!root.is_object()) return std::unexpected(Refusal("Invalid device profile: not a JSON object"));
    DeviceProfile out;
    auto version = field(root, at, "version");
    if (!version) return std::unexpected(version.error());
    if (!(*version)->is_number_integer() || (*version)->get<std::int64_t>() < 1 ||
        (*version)->get<std::int64_t>() > kDeviceProfileVersion)
        return at.member("version").refuse("not a version this application reads (1 or 2)");
    HandleCursor handles(static_cast<int>((*version)->get<std::int64_t>()));

    auto id = field(root, at, "id");
    if (!id) return std::unexpected(id.error());
    auto id_text = text(**id, at.member("id"));
    if (!id_text) return std::unexpected(id_text.error());
    if (id_text->empty()) return at.member("id").refuse("empty");
    out.id = std::move(*id_text);

    auto name = field(root, at, "name");
    if (!name) return std::unexpected(name.error());
    if (!(*name)->is_null()) {
        auto name_text = text(**name, at.member("name"));
        if (!name_text) return std::unexpected(name_text.error());
        out.name = std::move(*name_text);
    }
    auto rssi = field(root, at, "rssi");
    if (!rssi) return std::unexpected(rssi.error());
    if (!(*rssi)->is_null()) {
        auto dbm = whole(**rssi, at.member("rssi"), -127, 20);
        if (!dbm) return std::unexpected(dbm.error());
        out.rssi = std::int16_t(*dbm);
    }
    auto advertised = object_field(root, at, "advertising");
    if (!advertised) return std::unexpected(advertised.error());
    auto data = advertising(**advertised, at.member("advertising"));
    if (!data) return std::unexpected(data.error());
    out.advertising = std::move(*data);
    auto mtu = field(root, at, "mtu");
    if (!mtu) return std::unexpected(mtu.error());
    if (!(*mtu)->is_null()) {
        auto bytes_ = whole(**mtu, at.member("mtu"), 23, 517);
        if (!bytes_) return std::unexpected(bytes_.error());
        out.mtu = std::uint16_t(*bytes_);
    }

    auto services = list_field(root, at, "services");
    if (!services) return std::unexpected(services.error());
    for (std::size_t i = 0; i < (*services)->size(); ++i) {
        auto entry = service((**services)[i], at.member("services").item(i), handles);
        if (!entry) return std::unexpected(entry.error());
        out.services.push_back(std::move(*entry));
    }

    auto notifications = list_field(root, at, "notifications");
    if (!notifications) return std::unexpected(notifications.error());
    for (std::size_t i = 0; i < (*notifications)->size(); ++i) {
        const Reader entry_at = at.member("notifications").item(i);
        auto entry = notification((**notifications)[i], entry_at, out, handles);
        if (!entry) return std::unexpected(entry.error());
        if (!out.notifications.empty() && entry->offset < out.notifications.back().offset)
            return entry_at.member("t_us").refuse("earlier than the notification before it");
        out.notifications.push_back(std::move(*entry));
    }
    return out;
}

}  // namespace

std::string device_profile_json(const DeviceProfile& profile) {
    Json services = Json::array();
    for (const auto& service : profile.services) {
        Json characteristics = Json::array();
        for (const auto& characteristic : service.characteristics)
            characteristics.push_back(characteristic_json(characteristic));
        services.push_back({{"uuid", service.uuid.to_string()},
                            {"primary", service.primary},
                            {"handle", service.handle},
                            {"end_handle", service.end_handle},
                            {"characteristics", std::move(characteristics)}});
    }
    Json notifications = Json::array();
    for (const auto& notification : profile.notifications) {
        notifications.push_back({{"t_us", notification.offset.count()},
                                 {"handle", notification.value_handle},
                                 {"uuid", notification.characteristic.to_string()},
                                 {"value", bytes_to_hex(notification.value)}});
    }
    Json root = {{"version", profile.version},
                 {"id", profile.id},
                 {"name", or_null(profile.name)},
                 {"rssi", or_null(profile.rssi)},
                 {"advertising", advertising_json(profile.advertising)},
                 {"mtu", or_null(profile.mtu)},
                 {"services", std::move(services)},
                 {"notifications", std::move(notifications)}};
    // Texts from a peripheral are valid UTF-8 already; replacing keeps a hand-made profile writable.
    return root.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::expected<DeviceProfile, std::string> parse_device_profile(std::string_view text) {
    // With exceptions switched off, malformed text gives a discarded value instead of a throw, and
    // the next line turns that into a refusal.
    Json root = Json::parse(text, nullptr, false);
    if (root.is_discarded()) return std::unexpected(std::string("Invalid device profile: not JSON"));
    // The pointers that `field` hands out lead into `root`, which stays alive until this call has
    // returned its own copy of the data.
    return profile(root);
}

std::expected<DeviceProfile, std::string> load_device_profile(const std::filesystem::path& path) {
    const auto text = userfiles::read_file(path, kMaxProfileBytes);
    if (!text)
        return std::unexpected("Cannot read device profile " + path.string() + ": " + text.error().text);
    return parse_device_profile(*text);
}

}  // namespace gattlink
