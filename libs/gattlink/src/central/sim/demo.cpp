/*
 * Fills a simulated central with a fixed cast of demo devices, plus as many beacons, streams and
 * crowd members as the options ask for. Each device function returns a PeripheralBuilder
 * describing one device, and make_demo_central() finishes the builders and adds them to the
 * central. The shared helpers open a whole service on the builder they are given, so a device's
 * own characteristics have to be added before the next helper runs. Notified values are computed
 * from a tick number, except in the streams, which count the values they make.
 */
#include "gattlink/sim/demo.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "gattlink/address.hpp"
#include "gattlink/sim/crowd.hpp"

namespace gattlink::sim {

namespace demo {
// A text that does not parse yields a default Uuid without any error, so a mistyped constant shows
// up only as a characteristic nobody finds.
Uuid uuid(std::string_view text) {
    return Uuid::parse(text).value_or(Uuid());
}
}  // namespace demo

namespace {

namespace property = central::property;

// Set on every device built here, so they all offer the same MTU; crowd members are described
// elsewhere and do not get it.
constexpr std::uint16_t kDemoMtu = 247;

std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

// Client Characteristic Configuration: the simulated peripheral answers it from the subscription.
DescriptorSpec client_configuration() {
    return {Uuid::from_u16(0x2902), {}, {"read", "write"}};
}

DescriptorSpec user_description(std::string_view text) {
    return {Uuid::from_u16(0x2901), bytes_of(text), {"read"}};
}

// Presentation Format: sint16 (0x0e), exponent -1, degrees Celsius (0x272f), namespace Bluetooth SIG,
// description 0.
DescriptorSpec celsius_tenths_format() {
    // The exponent is a signed byte, 0xff for -1, and the unit goes low byte first. A raw value of
    // 215 thus reads as 21.5 degrees.
    return {Uuid::from_u16(0x2904), {0x0e, 0xff, 0x2f, 0x27, 0x01, 0x00, 0x00}, {"read"}};
}

// The formats of a value of two fields, and the Aggregate Format that lists them by handle: sint16
// tenths of a degree Celsius ("first"), then uint16 tenths of a percent of humidity ("second").
std::vector<DescriptorSpec> climate_formats(std::uint16_t first_format_handle) {
    // Assumes the two formats get consecutive handles, so the caller must pass the handle the
    // first will really receive. For 0x0029 the aggregate's value is 29 00 2a 00.
    const auto second = static_cast<std::uint16_t>(first_format_handle + 1);
    return {
        {Uuid::from_u16(0x2904), {0x0e, 0xff, 0x2f, 0x27, 0x01, 0x01, 0x00}, {"read"}},
        {Uuid::from_u16(0x2904), {0x06, 0xff, 0xad, 0x27, 0x01, 0x02, 0x00}, {"read"}},
        {Uuid::from_u16(0x2905),
         {static_cast<std::uint8_t>(first_format_handle), static_cast<std::uint8_t>(first_format_handle >> 8),
          static_cast<std::uint8_t>(second), static_cast<std::uint8_t>(second >> 8)},
         {"read"}}};
}

// Going through int16_t and then uint16_t keeps the two's complement bits: 215 gives d7 00, and -1
// gives ff ff.
std::vector<std::uint8_t> sint16_le(int value) {
    const auto bits = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
    return {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8)};
}

PeripheralBuilder& device_information(PeripheralBuilder& builder, std::string_view model) {
    return builder.service(Uuid::from_u16(0x180A))
        .characteristic(Uuid::from_u16(0x2A29), property::kRead, bytes_of("Tessaly Labs"))
        .characteristic(Uuid::from_u16(0x2A24), property::kRead, bytes_of(model));
}

// The level is only the starting value. The characteristic offers notifications, but new levels
// come only where the device adds a notifier for it, as heart_rate_sensor() does.
PeripheralBuilder& battery(PeripheralBuilder& builder, std::uint8_t level) {
    return builder.service(Uuid::from_u16(0x180F))
        .characteristic(Uuid::from_u16(0x2A19), property::kRead | property::kNotify, {level},
                        {client_configuration()});
}

PeripheralBuilder heart_rate_sensor(const DemoOptions& options) {
    PeripheralBuilder builder(demo::kHeartRate);
    builder.name(std::string(demo::kHeartRateName)).rssi(-58).rssi_drift(6).mtu(kDemoMtu);
    // A heart rate belt by a Nordic-based maker: its chip's company data, its two services.
    builder.address_type(central::AddressType::Random)
        .tx_power(-4)
        .appearance(0x0341)
        .manufacturer_data(0x0059, {0x01, 0x48, 0x52, 0x2d, 0x31})
        .advertised_service(Uuid::from_u16(0x180D))
        .advertised_service(Uuid::from_u16(0x180F));
    // Flags 0x06: sensor contact supported and detected, 8-bit beats per minute.
    builder.service(Uuid::from_u16(0x180D))
        .characteristic(Uuid::from_u16(0x2A37), property::kNotify, {0x06, 72}, {client_configuration()})
        .characteristic(Uuid::from_u16(0x2A38), property::kRead, {0x01});  // chest
    // Opens a new service, so the heart rate characteristics have to be in place by now; added
    // later, they would land in the wrong one.
    battery(builder, 90);
    device_information(builder, "Pulse HR-1");
    // Beats run from 66 to 78: 66, 73, 67, 74 and so on. As 7 and 13 share no factor, all 13
    // values occur before the sequence repeats.
    builder.notifier(Uuid::from_u16(0x2A37), options.heart_rate_period, [](std::uint64_t n) {
        return std::vector<std::uint8_t>{0x06, static_cast<std::uint8_t>(66 + (n * 7) % 13)};
    });
    // Falls by one a tick from 90 to 11, reached at n = 79, then starts over at 90.
    builder.notifier(Uuid::from_u16(0x2A19), options.battery_period, [](std::uint64_t n) {
        return std::vector<std::uint8_t>{static_cast<std::uint8_t>(90 - n % 80)};
    });
    return builder;
}

// The write characteristic and the notifying one are tied together by echo(), which names them by
// UUID; the pair is handed to the peripheral when it is built.
PeripheralBuilder uart() {
    PeripheralBuilder builder(demo::kUart);
    builder.name(std::string(demo::kUartName)).rssi(-67).rssi_drift(4).mtu(kDemoMtu);
    builder.address_type(central::AddressType::Random)
        .tx_power(0)
        .manufacturer_data(0x0059, {0x02, 0x00})
        .advertised_service(demo::uuid(demo::kUartService));
    builder.service(demo::uuid(demo::kUartService))
        .characteristic(demo::uuid(demo::kUartRx), property::kWrite | property::kWriteWithoutResponse)
        .characteristic(demo::uuid(demo::kUartTx), property::kNotify, {}, {client_configuration()});
    device_information(builder, "UART Bridge");
    builder.echo(demo::uuid(demo::kUartRx), demo::uuid(demo::kUartTx));
    return builder;
}

// Never calls name(), so the advertisement has no name and sends_structures() leaves out the name
// structure. The service data and the battery service report the same level, 40, and should be
// changed together.
PeripheralBuilder nameless() {
    PeripheralBuilder builder(demo::kNameless);
    builder.rssi(-81).rssi_drift(5).mtu(kDemoMtu);
    builder.address_type(central::AddressType::Random).service_data(Uuid::from_u16(0x180F), {40});
    battery(builder, 40);
    return builder;
}

// No advertising setter may follow no_properties(), or the advertisement would come back. For the
// same reason make_demo_central() adds this device without sends_structures().
PeripheralBuilder hidden() {
    PeripheralBuilder builder(demo::kHidden);
    builder.no_properties().mtu(kDemoMtu);
    device_information(builder, "Hidden Tag");
    return builder;
}

// Gathers the awkward cases in one device: a UUID used in two services, a UUID used twice in one
// service, differing write and notify properties, and descriptors that refer to others by handle.
PeripheralBuilder workbench(const DemoOptions& options) {
    PeripheralBuilder builder(demo::kWorkbench);
    builder.name(std::string(demo::kWorkbenchName)).rssi(-49).rssi_drift(3).mtu(kDemoMtu);
    // A bench instrument with a public address, a thermometer's appearance and a vendor's test data.
    builder.address_type(central::AddressType::Public)
        .tx_power(-12)
        .appearance(0x0300)
        .manufacturer_data(0xFFFF, {0xbe, 0xef})
        .advertised_service(demo::uuid(demo::kWorkbenchServiceA));
    builder.service(demo::uuid(demo::kWorkbenchServiceA))
        .characteristic(demo::uuid(demo::kShared), property::kRead, bytes_of("A"))
        .characteristic(demo::uuid(demo::kScratch), property::kRead | property::kWrite, {},
                        {user_description("Scratch pad")})
        .characteristic(demo::uuid(demo::kWriteBoth),
                        property::kRead | property::kWrite | property::kWriteWithoutResponse, {0x00})
        .characteristic(demo::uuid(demo::kIndicateOnly), property::kIndicate, {}, {client_configuration()})
        .characteristic(demo::uuid(demo::kThermo), property::kRead | property::kNotify, sint16_le(215),
                        {client_configuration(), user_description("Temperature"), celsius_tenths_format()});
    // Two instances of one characteristic in one service, each notifying values of its own.
    builder
        .characteristic(demo::uuid(demo::kChannel), property::kRead | property::kNotify, {0x10},
                        {client_configuration(), user_description("Channel 1")})
        .notifies(options.channel_period,
                  [](std::uint64_t n) {
                      // Cycles through 0x10 to 0x1f, while the second instance uses 0x20 to 0x2f,
                      // so a value's high digit tells which instance sent it.
                      return std::vector<std::uint8_t>{static_cast<std::uint8_t>(0x10 + n % 16)};
                  })
        .characteristic(demo::uuid(demo::kChannel), property::kRead | property::kNotify, {0x20},
                        {client_configuration(), user_description("Channel 2")})
        .notifies(options.channel_period * 2, [](std::uint64_t n) {
            return std::vector<std::uint8_t>{static_cast<std::uint8_t>(0x20 + n % 16)};
        });
    // 21.5 degrees and 45.0 percent; its descriptors: a description, then the formats after the
    // declaration, the value and that description.
    builder.characteristic(demo::uuid(demo::kClimate), property::kRead, {0xd7, 0x00, 0xc2, 0x01}, [&] {
        // Runs before characteristic() takes any handle, so next_handle() is still the
        // declaration's. If that is 40, the value gets 41, the description 42 and the formats 43
        // and 44, hence the 3. Another descriptor ahead of the formats would need a larger offset.
        auto descriptors = climate_formats(static_cast<std::uint16_t>(builder.next_handle() + 3));
        // The description has to come first; the offset above counts it.
        descriptors.insert(descriptors.begin(), user_description("Climate"));
        return descriptors;
    }());
    // The false makes this a secondary service. It repeats the first service's shared UUID with
    // the value "B" instead of "A", so a read shows which of the two was reached.
    builder.service(demo::uuid(demo::kWorkbenchServiceB), false)
        .characteristic(demo::uuid(demo::kShared), property::kRead, bytes_of("B"));
    // The UUID is enough here because this characteristic occurs once, unlike the two channels,
    // which need notifies(). The tick number goes out high byte first, the reverse of the other
    // multi-byte values here: 258 is sent as 01 02, and it wraps after 65535.
    builder.notifier(demo::uuid(demo::kIndicateOnly), options.indicate_period, [](std::uint64_t n) {
        return std::vector<std::uint8_t>{static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
    });
    // Tenths of a degree Celsius, wandering between 18.5 and 24.4.
    builder.notifier(demo::uuid(demo::kThermo), options.thermo_period,
                     [](std::uint64_t n) { return sint16_le(185 + static_cast<int>((30 + n * 7) % 60)); });
    return builder;
}

// Has a battery service but does not advertise it, so the service is found only after connecting.
PeripheralBuilder international() {
    PeripheralBuilder builder(demo::kInternational);
    builder.name(std::string(demo::kInternationalName)).rssi(-73).rssi_drift(3).mtu(kDemoMtu);
    builder.address_type(central::AddressType::Random).manufacturer_data(0x0006, {0x01, 0x09, 0x20});
    battery(builder, 77);
    return builder;
}

// A door lock that shows a passkey to confirm before anything of it can be read, written or subscribed.
PeripheralBuilder lock() {
    PeripheralBuilder builder(demo::kLock);
    builder.name(std::string(demo::kLockName)).rssi(-62).rssi_drift(3).mtu(kDemoMtu);
    builder.address_type(central::AddressType::Random)
        .appearance(0x0700)
        .advertised_service(Uuid::from_u16(0x180F));
    // std::stoul throws if the passkey constant does not start with a number. The result is a
    // plain integer, so leading zeros are lost: "001234" would become 1234, and whoever shows it
    // has to pad it.
    builder.pairing({central::PairingPrompt::Confirm,
                     static_cast<std::uint32_t>(std::stoul(std::string(demo::kLockPasskey))), true});
    battery(builder, 64);
    device_information(builder, "Lock L-2");
    return builder;
}

// The index fills the last three address bytes, so 300 ends in 00:01:2C and addresses stay
// distinct below 2^24. The first byte has its two top bits set, as a random static address
// requires.
PeripheralBuilder beacon(std::size_t index) {
    const Address address{0xD0,
                          0x5B,
                          0x00,
                          static_cast<std::uint8_t>(index >> 16),
                          static_cast<std::uint8_t>(index >> 8),
                          static_cast<std::uint8_t>(index)};
    PeripheralBuilder builder(format_address(address));
    // Signal strength steps from -60 down to -94 and starts again at index 35.
    builder.rssi(static_cast<std::int16_t>(-60 - static_cast<int>(index % 35))).rssi_drift(4).mtu(kDemoMtu);
    // Beacons with an odd index advertise no name.
    if (index % 2 == 0) builder.name("Beacon " + std::to_string(index));
    // Every third beacon, from index 0 on, carries the other company identifier. Together with the
    // names this gives a pattern that repeats every six beacons.
    builder.address_type(central::AddressType::Random)
        .manufacturer_data(index % 3 == 0 ? 0x004C : 0x0059, {0x02, 0x15, static_cast<std::uint8_t>(index)})
        .advertised_service(Uuid::from_u16(0x180F));
    // The remainder keeps the level within 0 to 100 percent.
    battery(builder, static_cast<std::uint8_t>(index % 101));
    return builder;
}

// The n-th value of a stream: n, then when it was made (see DemoOptions::streams).
std::vector<std::uint8_t> stream_value(std::uint32_t n) {
    // Wall clock time in microseconds, so a reader on the same clock can subtract it from its own
    // time to get the delay; an adjustment of the clock in between shows up in that figure.
    const auto made = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    // Twelve bytes, both numbers low byte first: the count in bytes 0 to 3, the time in bytes 4 to
    // 11. A count of 258 starts with 02 01 00 00.
    std::vector<std::uint8_t> value(12);
    for (int i = 0; i < 4; ++i) value[i] = static_cast<std::uint8_t>(n >> (8 * i));
    for (int i = 0; i < 8; ++i)
        value[4 + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(made) >> (8 * i));
    return value;
}

// Describes one stream device whose single notifying characteristic sends stream_value() results,
// at most options.stream_count being passed on as the limit. The counter lives inside the
// notifier's own function object, so streams do not share it.
PeripheralBuilder stream(std::size_t index, const DemoOptions& options) {
    auto address = parse_address(demo::kStream).value_or(Address{});
    // The index's low byte is added here and the next one to byte 4. Each sum wraps without a
    // carry, yet indexes below 65536 still give different addresses.
    address[5] = static_cast<std::uint8_t>(address[5] + index);
    address[4] = static_cast<std::uint8_t>(address[4] + (index >> 8));
    PeripheralBuilder builder(format_address(address));
    // Names count from 1 while indexes count from 0, so index 0 is "Stream 1".
    builder.name("Stream " + std::to_string(index + 1)).rssi(-50).mtu(kDemoMtu);
    builder.address_type(central::AddressType::Random).advertised_service(demo::uuid(demo::kStreamService));
    // Counted by the values that go out, not by the ticks: the first one sent is 0 whenever it is subscribed.
    builder.service(demo::uuid(demo::kStreamService))
        .characteristic(demo::uuid(demo::kStreamSequence), property::kNotify, {}, {client_configuration()})
        .notifies(
            options.stream_period,
            [next = std::uint32_t{0}](std::uint64_t) mutable { return stream_value(next++); },
            options.stream_count);
    return builder;
}

}  // namespace

std::shared_ptr<SimCentral> make_demo_central(const DemoOptions& options) {
    auto central = std::make_shared<SimCentral>();
    central->set_require_scan(options.require_scan);
    // The devices that advertise show their advertisements as received too, and invite connections.
    for (auto builder :
         {heart_rate_sensor(options), uart(), nameless(), workbench(options), international(), lock()}) {
        // The loop copies each builder because the elements of an initializer list are const.
        // sends_structures() runs here, after each device function has set all its fields, so the
        // structures cover them; connectable() has no structure and may follow.
        central->add(builder.sends_structures().connectable());
    }
    central->add(hidden());
    for (std::size_t i = 0; i < options.extra_peripherals; ++i) central->add(beacon(i));
    // Beacons and streams are added without sends_structures(), so they carry decoded fields but
    // no raw structures.
    for (std::size_t i = 0; i < options.streams; ++i) central->add(stream(i, options));
    // The crowd's members come in at once, and from then on some leave and others enter every
    // second. Whoever needs a stable set of devices should leave the crowd at 0.
    if (options.crowd > 0) add_crowd(central, options.crowd);
    return central;
}

}  // namespace gattlink::sim
