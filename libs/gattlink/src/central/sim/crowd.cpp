#include "gattlink/sim/crowd.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include "gattlink/address.hpp"
#include "gattlink/hex.hpp"
#include "gattlink/sim/builder.hpp"
#include "sim/ticker.hpp"

namespace gattlink::sim {
namespace {

// Names as such devices advertise them; many add a few hex digits of their address.
constexpr std::array<std::string_view, 24> kNames{
    "Galaxy Buds2",   "Mi Smart Band 7", "JBL Flip 5",     "Tile",        "Charge 5",     "AirPods Pro",
    "Forerunner 255", "LE-Bose QC45",    "Polar H10",      "Nordic_UART", "ESP32-Sensor", "GVH5075",
    "LYWSD03MMC",     "WoHand",          "WH-1000XM4",     "Instinct 2",  "HUAWEI WATCH", "Oral-B Toothbrush",
    "Flic 2",         "Tesla Model 3",   "Pixel Buds Pro", "SmartTag2",   "Govee_H6159",  "Keyboard K380",
};

// Companies seen in busy rooms (Bluetooth SIG company identifiers).
constexpr std::array<std::uint16_t, 12> kCompanies{0x004C, 0x0006, 0x0075, 0x0059, 0x00E0, 0x0087,
                                                   0x0157, 0x038F, 0x02E5, 0x000D, 0x0171, 0x0A3F};

// Services such devices advertise: battery, heart rate, environmental sensing, HID, exposure
// notification, Eddystone, and two members' 16-bit UUIDs.
constexpr std::array<std::uint16_t, 8> kServices{0x180F, 0x180D, 0x181A, 0x1812,
                                                 0xFD6F, 0xFEAA, 0xFE9F, 0xFE2C};

constexpr std::int16_t kDrift = 6;

Address address_of(std::size_t index) {
    // Random static: the two top bits set.
    return {0xC0,
            0xC0,
            static_cast<std::uint8_t>(index >> 24),
            static_cast<std::uint8_t>(index >> 16),
            static_cast<std::uint8_t>(index >> 8),
            static_cast<std::uint8_t>(index)};
}

// What the index-th advertiser says about itself; the same every time it comes in.
PeripheralBuilder advertiser(std::size_t index, std::int16_t rssi) {
    const Address address = address_of(index);
    PeripheralBuilder builder(format_address(address));
    const std::size_t mix = index * 2654435761U;
    builder.rssi(rssi).address_type(central::AddressType::Random);
    // One in five advertises no name.
    if (mix % 5 != 0) {
        std::string name(kNames[(mix >> 3) % kNames.size()]);
        if ((mix >> 8) % 2 == 0) {
            // The low four hex digits of its number, as in "Tile 002A".
            name += ' ';
            name += hex16_text(static_cast<std::uint16_t>(index)).substr(2);
        }
        builder.name(std::move(name));
    }
    // One in ten advertises no company data.
    if ((mix >> 5) % 10 != 0) {
        builder.manufacturer_data(kCompanies[(mix >> 11) % kCompanies.size()],
                                  {static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(mix >> 16)});
    }
    for (std::size_t s = 0; s < (mix >> 14) % 3; ++s) {
        builder.advertised_service(Uuid::from_u16(kServices[((mix >> 17) + s * 3) % kServices.size()]));
    }
    if ((mix >> 20) % 4 == 0) builder.tx_power(static_cast<std::int16_t>(-((mix >> 22) % 21)));
    return builder;
}

}  // namespace

Crowd::Crowd(SimCentral& central, std::size_t count, std::uint32_t seed)
    : central_(central), seed_(seed | 1U) {
    const std::size_t total = count + count / 20;
    members_.reserve(total);
    for (std::size_t i = 0; i < total; ++i) {
        const auto base = static_cast<std::int16_t>(-45 - static_cast<int>(next_random() % 50));
        members_.push_back({i, base, base, nullptr});
    }
    present_.reserve(total);
    for (std::size_t i = 0; i < count; ++i) enter(members_[i]);
    for (std::size_t i = count; i < total; ++i) outside_.push_back(i);
}

std::uint32_t Crowd::next_random() {
    seed_ ^= seed_ << 13;
    seed_ ^= seed_ >> 17;
    seed_ ^= seed_ << 5;
    return seed_;
}

void Crowd::enter(Member& member) {
    member.peripheral = central_.add(advertiser(member.index, member.rssi));
    present_.push_back(member.index);
}

void Crowd::step() {
    for (const auto index : present_) {
        auto& member = members_[index];
        const int step = static_cast<int>(next_random() % 5) - 2;
        member.rssi = static_cast<std::int16_t>(
            std::clamp(member.rssi + step, member.base_rssi - kDrift, member.base_rssi + kDrift));
        member.peripheral->advertise(member.rssi);
    }
    const std::size_t moving =
        std::min({std::max<std::size_t>(1, present_.size() / 50), present_.size(), outside_.size()});
    std::vector<std::size_t> leaving;
    for (std::size_t i = 0; i < moving; ++i) {
        const std::size_t at = next_random() % present_.size();
        leaving.push_back(present_[at]);
        present_[at] = present_.back();
        present_.pop_back();
    }
    for (std::size_t i = 0; i < moving; ++i) {
        const std::size_t at = next_random() % outside_.size();
        enter(members_[outside_[at]]);
        outside_[at] = outside_.back();
        outside_.pop_back();
    }
    std::vector<std::string> ids;
    ids.reserve(leaving.size());
    for (const auto index : leaving) {
        ids.push_back(members_[index].peripheral->id());
        members_[index].peripheral.reset();
        outside_.push_back(index);
    }
    central_.remove(ids);
}

void add_crowd(const std::shared_ptr<SimCentral>& central, std::size_t count) {
    // The central keeps the ticker and the ticker the crowd: the ticker stops before the central goes,
    // and never holds the central itself, so the central is never destroyed on the ticker's thread.
    auto crowd = std::make_shared<Crowd>(*central, count);
    auto ticker = std::make_shared<Ticker>(
        std::chrono::seconds(1), [crowd](std::uint64_t, std::uint64_t) { crowd->step(); },
        [] { return std::uint64_t{0}; });
    central->keep_alive(std::move(ticker));
}

}  // namespace gattlink::sim
