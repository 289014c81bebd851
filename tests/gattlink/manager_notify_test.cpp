// BleManager: subscriptions and the notification forwarder.
#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <mutex>
#include <thread>

#include "gattlink/hex.hpp"
#include "manager_harness.hpp"

namespace gattlink::testing {
namespace {

using sim::Call;
using sim::PeripheralBuilder;
namespace errors = central::errors;

// Checks how notifications travel from a simulated peripheral through the manager's forwarder into
// the event channel. A subscription starts a forwarder for the device unless one is running; it
// opens one notification stream and turns each value into an event, which next_event() takes out.
// Disconnecting, the end of the stream or a closed channel ends it. The forwarder runs
// concurrently with the test, so tests wait for its stream to open before sending and for it to
// close before counting streams.
const std::string kId = "AA:BB:CC:DD:EE:01";
const Uuid kVendor = uuid("5e1a0003-7c3b-4d8e-9f20-a1b2c3d4e5f6");

// Covers the cases the tests need: a notify-only characteristic, one that can also be read, and a
// vendor one that only indicates, spread over three services.
PeripheralBuilder sensor() {
    PeripheralBuilder builder(kId);
    builder.name("Pulse")
        .service(u16(0x180D))
        .characteristic(u16(0x2A37), property::kNotify)
        .service(u16(0x180F))
        .characteristic(u16(0x2A19), property::kRead | property::kNotify)
        .service(uuid("5e1a0001-7c3b-4d8e-9f20-a1b2c3d4e5f6"))
        .characteristic(kVendor, property::kIndicate);
    return builder;
}

// Collects the records written to the library's logger target.
class CaptureSink : public spdlog::sinks::base_sink<std::mutex> {
  public:
    // Owns its strings, because the views in spdlog's log_msg are valid only during the logging
    // call.
    struct Record {
        spdlog::level::level_enum level;
        std::string logger;
        std::string text;
        std::string file;
        int line;
    };

    // Logging happens on another thread, so the list is copied under the base class's mutex, and
    // callers can examine the copy without holding the lock.
    std::vector<Record> records() {
        std::lock_guard lock(mutex_);
        return records_;
    }

  protected:
    // base_sink calls this with mutex_ already held. Locking it here again would deadlock, as
    // std::mutex is not recursive.
    void sink_it_(const spdlog::details::log_msg& message) override {
        // The file name is null when a message carries no source location, and a std::string must
        // not be built from null.
        records_.push_back({message.level,
                            std::string(message.logger_name.begin(), message.logger_name.end()),
                            std::string(message.payload.begin(), message.payload.end()),
                            message.source.filename ? message.source.filename : "", message.source.line});
    }
    // The base class requires an override; records are stored at once, so there is nothing to
    // flush.
    void flush_() override {}

  private:
    std::vector<Record> records_;
};

class ManagerNotify : public ManagerHarness {
  protected:
    // Passes the capacity on so that a derived fixture can run the same set-up with a much smaller
    // channel.
    explicit ManagerNotify(std::size_t channel_capacity = 256) : ManagerHarness(channel_capacity) {}

    void SetUp() override { device = add_ready(sensor()); }

    // Ending the stream lets a running forwarder finish, and the wait makes sure it has let go of
    // the stream before the fixture is taken down.
    void TearDown() override {
        device->end_notifications();
        EXPECT_TRUE(eventually([&] { return device->open_streams() == 0; }));
    }

    // Counts requests for a stream since the device was created, so it shows how many forwarders
    // were started. open_streams() shows only those held now.
    std::size_t streams_asked() { return device->faults().count(Call::Notifications); }

    // The stream may open after subscribe_characteristic has returned, so tests wait here before
    // they send anything. Exactly one stream is required: a second forwarder would make this fail.
    bool forwarder_listening() {
        return eventually([&] { return device->open_streams() == 1; });
    }

    // Subscribes until a forwarder asks for a new stream: a forwarder that has just ended reports
    // itself finished a moment after it lets go of its stream.
    bool subscribe_until_new_forwarder(const std::string& uuid) {
        // Taken before the first attempt, so that a forwarder started by any of the attempts
        // counts as new.
        const std::size_t before = streams_asked();
        return eventually([&] {
            // EXPECT rather than ASSERT, since ASSERT needs a function returning void and this
            // lambda returns bool. Repeating a subscription is harmless.
            EXPECT_TRUE(manager->subscribe_characteristic(kId, uuid));
            return streams_asked() > before;
        });
    }

    // Disconnects and waits until no stream is held any more.
    void disconnect_and_settle() {
        ASSERT_TRUE(manager->disconnect(kId));
        // Once no stream is open, the stream count and the event queue can be checked without
        // racing a forwarder that is still at work.
        ASSERT_TRUE(eventually([&] { return device->open_streams() == 0; }));
    }

    std::shared_ptr<sim::SimPeripheral> device;
};

TEST_F(ManagerNotify, EveryNotificationOfTheDeviceBecomesOneEvent) {
    // One subscription is enough to open the stream, and the stream carries the values of the
    // whole device. That is why the two other characteristics below produce events too.
    ASSERT_TRUE(manager->subscribe_characteristic(kId, text(0x2A37)));
    ASSERT_TRUE(forwarder_listening());
    device->notify(u16(0x2A37), {0x06, 0x48});
    device->notify(u16(0x2A19), {0x5A});  // not subscribed: forwarded with its own UUID
    device->notify(kVendor, {});

    // The first event is compared with literal JSON to fix the field names and their order. The
    // later ones use notify_json, which goes through the same to_json as the event and could not
    // notice such a change.
    EXPECT_EQ(json_of(next_event()), R"({"type":"characteristic_notify","device_id":"AA:BB:CC:DD:EE:01",)"
                                     R"("char_uuid":"00002a37-0000-1000-8000-00805f9b34fb","value":"0648"})");
    EXPECT_EQ(json_of(next_event()), notify_json(kId, text(0x2A19), "5a"));
    // An empty notification still yields an event, with an empty value text.
    EXPECT_EQ(json_of(next_event()), notify_json(kId, kVendor.to_string(), ""));
    EXPECT_TRUE(no_event_queued());
}

TEST_F(ManagerNotify, UnsubscribingStopsThatCharacteristicAloneAndSubscribingResumesIt) {
    ASSERT_TRUE(manager->subscribe_characteristic(kId, text(0x2A37)));
    ASSERT_TRUE(manager->subscribe_characteristic(kId, kVendor.to_string()));  // indicate-only
    ASSERT_TRUE(forwarder_listening());
    ASSERT_TRUE(manager->unsubscribe_characteristic(kId, text(0x2A37)));
    // Unlike notify(), notify_subscribers() sends only if the characteristic is subscribed and
    // returns whether it did. The values 01 and 03 are refused this way and must not appear among
    // the events.
    EXPECT_FALSE(device->notify_subscribers(u16(0x2A37), {0x01}));
    EXPECT_TRUE(device->notify_subscribers(kVendor, {0x02}));
    EXPECT_EQ(json_of(next_event()), notify_json(kId, kVendor.to_string(), "02"));
    ASSERT_TRUE(manager->unsubscribe_characteristic(kId, kVendor.to_string()));
    EXPECT_FALSE(device->notify_subscribers(kVendor, {0x03}));
    // At this point both subscriptions are gone but the forwarder is still listening, so
    // subscribing again needs no new stream.
    ASSERT_TRUE(manager->subscribe_characteristic(kId, text(0x2A37)));
    EXPECT_TRUE(device->notify_subscribers(u16(0x2A37), {0x04}));
    EXPECT_EQ(json_of(next_event()), notify_json(kId, text(0x2A37), "04"));
    EXPECT_TRUE(no_event_queued());
    // The device's one forwarder carried it all.
    EXPECT_EQ(streams_asked(), 1u);
}

TEST_F(ManagerNotify, FurtherSubscriptionsShareTheOneForwarder) {
    ASSERT_TRUE(manager->subscribe_characteristic(kId, text(0x2A37)));
    // The same characteristic again, then a different one: neither may start a second forwarder.
    ASSERT_TRUE(manager->subscribe_characteristic(kId, text(0x2A37)));
    ASSERT_TRUE(manager->subscribe_characteristic(kId, text(0x2A19)));
    ASSERT_TRUE(forwarder_listening());
    EXPECT_TRUE(device->subscribed(u16(0x2A19)));
    device->notify(u16(0x2A19), {0x01});
    EXPECT_EQ(json_of(next_event()), notify_json(kId, text(0x2A19), "01"));

    disconnect_and_settle();
    EXPECT_EQ(streams_asked(), 1u);
    // A second forwarder would have delivered its own copy of the notification, which would still
    // be queued here.
    EXPECT_TRUE(no_event_queued());
}

TEST_F(ManagerNotify, ConcurrentSubscriptionsStartOneForwarder) {
    // The gate holds every Subscribe call at the peripheral until it is opened, which makes the
    // overlap of the two threads certain instead of a matter of timing.
    auto gate = device->faults().gate(Call::Subscribe);
    std::jthread first([&] { EXPECT_TRUE(manager->subscribe_characteristic(kId, text(0x2A37))); });
    std::jthread second([&] { EXPECT_TRUE(manager->subscribe_characteristic(kId, text(0x2A19))); });
    // With both calls held inside Subscribe, neither has returned yet; opening the gate lets them
    // race to start the forwarder.
    ASSERT_TRUE(gate->wait_for_arrivals(2));
    gate->open();
    first.join();
    second.join();

    ASSERT_TRUE(forwarder_listening());
    device->notify(u16(0x2A37), {0x07});
    EXPECT_EQ(json_of(next_event()), notify_json(kId, text(0x2A37), "07"));
    disconnect_and_settle();
    EXPECT_EQ(streams_asked(), 1u);
    EXPECT_TRUE(no_event_queued());
}

TEST_F(ManagerNotify, ABurstLargerThanTheChannelArrivesCompleteAndInOrder) {
    ASSERT_TRUE(manager->subscribe_characteristic(kId, text(0x2A37)));
    ASSERT_TRUE(forwarder_listening());
    // More than the 256 slots of the default channel, so the forwarder must wait for the reader at
    // least once if it runs ahead.
    constexpr int kBurst = 300;
    for (int i = 0; i < kBurst; ++i) {
        // Two bytes, high byte first, keep the values distinct: 299 is sent as 01 2b. A single
        // byte would repeat after 256 values and could hide a lost or swapped event.
        device->notify(u16(0x2A37), {static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)});
    }
    // The forwarder fills the 256 slots and waits; nothing is dropped.
    for (int i = 0; i < kBurst; ++i) {
        const std::vector<std::uint8_t> value{static_cast<std::uint8_t>(i >> 8),
                                              static_cast<std::uint8_t>(i)};
        // Stops at the first mismatch, since after one missing event every later comparison would
        // fail too.
        ASSERT_EQ(json_of(next_event()), notify_json(kId, text(0x2A37), bytes_to_hex(value))) << i;
    }
    EXPECT_TRUE(no_event_queued());
}

TEST_F(ManagerNotify, AfterDisconnectANewSubscriptionStartsExactlyOneForwarder) {
    ASSERT_TRUE(manager->subscribe_characteristic(kId, text(0x2A37)));
    ASSERT_TRUE(forwarder_listening());
    disconnect_and_settle();

    // Reconnecting without a new discovery is enough to subscribe again.
    ASSERT_TRUE(manager->connect(kId));
    ASSERT_TRUE(manager->subscribe_characteristic(kId, text(0x2A37)));
    ASSERT_TRUE(manager->subscribe_characteristic(kId, text(0x2A19)));
    ASSERT_TRUE(forwarder_listening());
    device->notify(u16(0x2A37), {0x42});
    EXPECT_EQ(json_of(next_event()), notify_json(kId, text(0x2A37), "42"));
    disconnect_and_settle();
    // One stream for each connection: the two subscriptions made after reconnecting share the
    // second.
    EXPECT_EQ(streams_asked(), 2u);
    EXPECT_TRUE(no_event_queued());
}

TEST_F(ManagerNotify, DisconnectCancelsTheForwarderEvenWhenTheCentralFails) {
    ASSERT_TRUE(manager->subscribe_characteristic(kId, text(0x2A37)));
    ASSERT_TRUE(forwarder_listening());
    device->faults().fail_next(Call::Disconnect,
                               {ErrorKind::not_connected, std::string(errors::kNotConnected)});
    EXPECT_EQ(manager->disconnect(kId).error().text, "Failed to disconnect: Not connected");
    // The stream must close although disconnect returned an error, so cancelling does not depend
    // on the central's answer.
    EXPECT_TRUE(eventually([&] { return device->open_streams() == 0; }));
    // Still connected at the central: a new subscription starts a fresh forwarder.
    ASSERT_TRUE(subscribe_until_new_forwarder(text(0x2A37)));
}

TEST_F(ManagerNotify, ClosingTheChannelEndsTheForwarder) {
    ASSERT_TRUE(manager->subscribe_characteristic(kId, text(0x2A37)));
    ASSERT_TRUE(forwarder_listening());
    // Destroys the receiver, which closes the channel. The notification below gives the forwarder
    // something to send, so that it meets the closed channel and ends.
    events.reset();
    device->notify(u16(0x2A37), {0x01});
    EXPECT_TRUE(eventually([&] { return device->open_streams() == 0; }));
}

TEST_F(ManagerNotify, AnEndedStreamIsReplacedByTheNextSubscription) {
    ASSERT_TRUE(manager->subscribe_characteristic(kId, text(0x2A37)));
    ASSERT_TRUE(forwarder_listening());
    device->notify(u16(0x2A37), {0x01});
    // The value was sent before the stream ended and must still arrive as an event.
    device->end_notifications();
    EXPECT_EQ(json_of(next_event()), notify_json(kId, text(0x2A37), "01"));
    ASSERT_TRUE(eventually([&] { return device->open_streams() == 0; }));

    ASSERT_TRUE(subscribe_until_new_forwarder(text(0x2A37)));
    ASSERT_TRUE(forwarder_listening());
    device->notify(u16(0x2A37), {0x02});
    EXPECT_EQ(json_of(next_event()), notify_json(kId, text(0x2A37), "02"));
    // The first stream and its replacement; the repeated subscriptions while waiting opened no
    // further ones.
    EXPECT_EQ(streams_asked(), 2u);
}

TEST_F(ManagerNotify, ARefusedStreamIsLoggedAndTheNextSubscriptionTriesAgain) {
    auto sink = std::make_shared<CaptureSink>();
    // The name must be exactly this one, as the message is expected to reach the logger registered
    // under it. Trace level lets every message through, so that the count below also catches
    // unexpected ones.
    auto logger = std::make_shared<spdlog::logger>("gattlink::manager", sink);
    logger->set_level(spdlog::level::trace);
    spdlog::register_logger(logger);

    device->faults().fail_next(Call::Notifications,
                               {ErrorKind::permission, std::string(errors::kPermissionDenied)});
    // Subscribing succeeds even though the stream is refused: the forwarder meets that error later
    // and can only log it, hence the wait for a record.
    ASSERT_TRUE(manager->subscribe_characteristic(kId, text(0x2A37)));
    ASSERT_TRUE(eventually([&] { return !sink->records().empty(); }));
    // Removes the logger from spdlog's global registry, so that later tests do not write to this
    // sink and the name can be registered again.
    spdlog::drop("gattlink::manager");

    const auto records = sink->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, spdlog::level::err);
    EXPECT_EQ(records[0].logger, "gattlink::manager");
    EXPECT_EQ(records[0].text, "Failed to get notification stream: Permission denied");
    // A file name and a positive line number show that the message was logged with its source
    // location.
    EXPECT_FALSE(records[0].file.empty());
    EXPECT_GT(records[0].line, 0);

    ASSERT_TRUE(subscribe_until_new_forwarder(text(0x2A37)));
    ASSERT_TRUE(forwarder_listening());
    device->notify(u16(0x2A37), {0x03});
    EXPECT_EQ(json_of(next_event()), notify_json(kId, text(0x2A37), "03"));
}

TEST_F(ManagerNotify, AFailedSubscriptionLeavesOneForwarderForTheNext) {
    device->faults().fail_next(Call::Subscribe,
                               {ErrorKind::permission, std::string(errors::kPermissionDenied)});
    EXPECT_EQ(manager->subscribe_characteristic(kId, text(0x2A37)).error().text,
              "Failed to subscribe: Permission denied");
    ASSERT_TRUE(manager->subscribe_characteristic(kId, text(0x2A37)));
    ASSERT_TRUE(forwarder_listening());
    disconnect_and_settle();
    // The failed and the successful attempt together asked for a single stream.
    EXPECT_EQ(streams_asked(), 1u);
}

class ManagerNotifyFullChannel : public ManagerNotify {
  protected:
    // With two slots, a third notification is enough to make the forwarder wait.
    ManagerNotifyFullChannel() : ManagerNotify(2) {}
};

TEST_F(ManagerNotifyFullChannel, DisconnectCancelsAForwarderWaitingForRoom) {
    ASSERT_TRUE(manager->subscribe_characteristic(kId, text(0x2A37)));
    ASSERT_TRUE(forwarder_listening());
    for (std::uint8_t i = 1; i <= 3; ++i) device->notify(u16(0x2A37), {i});
    // The third notification is out of the stream: the forwarder waits for room in the channel.
    ASSERT_TRUE(eventually([&] { return device->delivered() == 3; }));
    // Nobody reads the channel at this point, so the forwarder can end only if the cancellation
    // interrupts its wait for room.
    disconnect_and_settle();

    EXPECT_EQ(json_of(next_event()), notify_json(kId, text(0x2A37), "01"));
    EXPECT_EQ(json_of(next_event()), notify_json(kId, text(0x2A37), "02"));
    // The two events already in the channel remain readable after the disconnect. The third, still
    // held by the forwarder, is dropped with it.
    EXPECT_TRUE(no_event_queued());
}

// A notifier with no period keeps up with its reader: across several top-ups of its backlog the values
// arrive consecutive and in order.
TEST_F(ManagerHarness, ANotifierAsFastAsItIsReadArrivesCompleteAndInOrder) {
    // Uses the plain harness, so no sensor is set up and this peripheral can take kId for itself.
    PeripheralBuilder builder(kId);
    builder.service(u16(0x180D))
        .characteristic(u16(0x2A37), property::kNotify)
        .notifier(u16(0x2A37), std::chrono::microseconds(0), [](std::uint64_t n) {
            // The running number is sent as 24 bits, high byte first, so every value identifies
            // its position in the sequence.
            return std::vector<std::uint8_t>{static_cast<std::uint8_t>(n >> 16),
                                             static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
        });
    auto device = add_ready(builder);
    ASSERT_TRUE(manager->subscribe_characteristic(kId, text(0x2A37)));

    // Empty until the first event, so the test does not depend on the number the notifier starts
    // with.
    std::optional<std::uint32_t> previous;
    // Three times the backlog size forces the simulator to refill it while the reader is at work,
    // which is where a gap or repeat could arise.
    for (std::size_t i = 0; i < 3 * sim::SimPeripheral::kFloodBacklog; ++i) {
        const auto event = next_event();
        ASSERT_TRUE(event);
        const auto* notify = std::get_if<events::CharacteristicNotify>(&*event);
        ASSERT_NE(notify, nullptr) << json_of(event);
        const auto bytes = hex_to_bytes(notify->value);
        // The size is checked before the bytes are indexed below.
        ASSERT_TRUE(bytes && bytes->size() == 3) << notify->value;
        // Reassembles the number: bytes 01 00 02 give 65536 + 0 + 2 = 65538.
        const auto value = static_cast<std::uint32_t>((*bytes)[0] << 16 | (*bytes)[1] << 8 | (*bytes)[2]);
        if (previous) {
            ASSERT_EQ(value, *previous + 1) << "after " << i << " events";
        }
        previous = value;
    }
    // The notifier has no end of its own, so the test disconnects and waits for the stream to
    // close.
    ASSERT_TRUE(manager->disconnect(kId));
    EXPECT_TRUE(eventually([&] { return device->open_streams() == 0; }));
}

// A notifier faster than one a millisecond sends what came due in groups; the values still
// arrive one event each, consecutive and in order.
TEST_F(ManagerHarness, ASubMillisecondNotifierArrivesCompleteAndInOrder) {
    PeripheralBuilder builder(kId);
    // A period of 50 microseconds means 20 values fall due in each millisecond.
    builder.service(u16(0x180D))
        .characteristic(u16(0x2A37), property::kNotify)
        .notifier(u16(0x2A37), std::chrono::microseconds(50), [](std::uint64_t n) {
            return std::vector<std::uint8_t>{static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
        });
    auto device = add_ready(builder);
    ASSERT_TRUE(manager->subscribe_characteristic(kId, text(0x2A37)));

    std::optional<std::uint16_t> previous;
    // 3000 values at 50 microseconds each cover about 150 milliseconds of sending, and so many
    // groups.
    for (int i = 0; i < 3000; ++i) {
        const auto event = next_event();
        ASSERT_TRUE(event);
        const auto* notify = std::get_if<events::CharacteristicNotify>(&*event);
        ASSERT_NE(notify, nullptr) << json_of(event);
        const auto bytes = hex_to_bytes(notify->value);
        ASSERT_TRUE(bytes && bytes->size() == 2) << notify->value;
        const auto value = static_cast<std::uint16_t>((*bytes)[0] << 8 | (*bytes)[1]);
        if (previous) {
            // Only 16 bits are sent, so the expected value is cut to 16 bits as well: after 65535
            // comes 0. Without the cast the sum would be an int of 65536 and never match.
            ASSERT_EQ(value, static_cast<std::uint16_t>(*previous + 1)) << "after " << i << " events";
        }
        previous = value;
    }
    ASSERT_TRUE(manager->disconnect(kId));
    EXPECT_TRUE(eventually([&] { return device->open_streams() == 0; }));
}

}  // namespace
}  // namespace gattlink::testing
