// Pairing through BleManager: the questions go out as events and come back as answers.
#include <functional>
#include <thread>

#include "manager_harness.hpp"

namespace gattlink::testing {
namespace {

using central::PairingPrompt;

class ManagerPairing : public ManagerHarness {
  protected:
    // Builds on add_ready, so the lock is already listed, connected and discovered when a test
    // starts pairing with it. The passkey is a plain number here and shows up in the events as a
    // string of six digits.
    std::shared_ptr<sim::SimPeripheral> add_lock(const std::string& address, PairingPrompt prompt,
                                                 std::uint32_t passkey) {
        return add_ready(sim::PeripheralBuilder(address)
                             .name("Lock")
                             .rssi(-50)
                             .pairing({prompt, passkey, true})
                             .service(u16(0x180F))
                             .characteristic(u16(0x2A19), property::kRead | property::kNotify, {0x40}));
    }
};

// One row plays a whole pairing from question to result. An absent answer refuses the question,
// which the "refused" row shows by ending in Authentication Rejected.
struct AnswerCase {
    const char* name;
    PairingPrompt prompt;
    std::optional<std::string> answer;  // what the page answers
    // The passkey appears here only for the confirm prompt, padded to six digits: 4213 becomes
    // "004213". For the two prompts where the user types something it is null, so the page cannot
    // learn the expected number from the event.
    std::string request_json;           // the pairing_request event
    std::string outcome;                // error_of(pair)
};

TEST_F(ManagerPairing, QuestionsGoOutAsEventsAndTheAnswersDecide) {
    const std::vector<AnswerCase> cases{
        {"confirmed", PairingPrompt::Confirm, "",
         R"({"type":"pairing_request","request":1,"id":"AA:BB:CC:DD:EE:01","prompt":"confirm","passkey":"004213","pin_code":null})",
         "(success)"},
        {"refused", PairingPrompt::Confirm, std::nullopt,
         R"({"type":"pairing_request","request":1,"id":"AA:BB:CC:DD:EE:01","prompt":"confirm","passkey":"004213","pin_code":null})",
         "Failed to pair: Authentication Rejected"},
        {"passkey typed", PairingPrompt::EnterPasskey, "4213",
         R"({"type":"pairing_request","request":1,"id":"AA:BB:CC:DD:EE:01","prompt":"enter_passkey","passkey":null,"pin_code":null})",
         "(success)"},
        {"PIN code typed wrong", PairingPrompt::EnterPinCode, "1111",
         R"({"type":"pairing_request","request":1,"id":"AA:BB:CC:DD:EE:01","prompt":"enter_pin_code","passkey":null,"pin_code":null})",
         "Failed to pair: Authentication Failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a new central, channel and manager, so request numbers start at 1 again
        // and no pairing carries over from the row before. The member `events` must be replaced
        // together with the manager, because next_event() reads from that member.
        central = std::make_shared<sim::SimCentral>();
        auto [tx, rx] = runtime::channel<BleEvent>(256);
        events.emplace(std::move(rx));
        manager = std::make_unique<BleManager>(std::move(tx), central);
        // Called directly rather than through add_ready, whose initialised_ flag stays set for the
        // whole test and would skip init() for the second row's manager.
        ASSERT_TRUE(manager->init().has_value());
        central->add(sim::PeripheralBuilder("AA:BB:CC:DD:EE:01")
                         .name("Lock")
                         .rssi(-50)
                         .pairing({c.prompt, 4213, true})
                         .service(u16(0x180F))
                         .characteristic(u16(0x2A19), property::kRead, {0x40}));
        // The result is dropped on purpose: the listing is what makes the address known to the
        // manager, and connect() would answer "Device not found" without it.
        manager->get_devices();
        ASSERT_TRUE(manager->connect("AA:BB:CC:DD:EE:01").has_value());
        ASSERT_TRUE(manager->discover_services("AA:BB:CC:DD:EE:01").has_value());
        // Until paired, a read fails with the usual text and the kind that offers pairing.
        auto refused = manager->read_characteristic("AA:BB:CC:DD:EE:01", text(0x2A19));
        EXPECT_EQ(refused,
                  std::unexpected(Error{ErrorKind::authentication, "Failed to read: Permission denied"}));

        std::optional<Result<void>> paired;
        // pair() does not return until its question is answered, so it needs a thread of its own
        // while this one receives the request and answers it. `paired` is declared before the
        // thread, so it outlives the thread that writes to it.
        std::jthread pairing([&] { paired = manager->pair("AA:BB:CC:DD:EE:01"); });
        auto request = next_event();
        EXPECT_EQ(json_of(request), c.request_json);
        EXPECT_TRUE(manager->answer_pairing(1, c.answer));
        // An answered question takes no second answer.
        EXPECT_EQ(json_of(next_event()), R"({"type":"pairing_ended","request":1})");
        EXPECT_FALSE(manager->answer_pairing(1, ""));
        // The join has to come before `paired` is read, since the other thread writes it without a
        // lock.
        pairing.join();
        EXPECT_EQ(error_of(*paired), c.outcome);
        const bool ok = c.outcome == "(success)";
        // One flag drives both checks. After success the state reports the pairing and the read
        // refused above now works; after a refusal or a wrong PIN code the state stays unpaired
        // and the read still fails.
        EXPECT_EQ(manager->get_pairing_state("AA:BB:CC:DD:EE:01"), (BlePairingState{ok, ok, false}));
        EXPECT_EQ(manager->read_characteristic("AA:BB:CC:DD:EE:01", text(0x2A19)).has_value(), ok);
    }
}

// A displayed passkey asks for no answer, so pair() can run on the test's own thread. Both events
// wait in the channel until it returns and are then read in the order they were sent. The late
// answer is turned down because request 1 has already ended.
TEST_F(ManagerPairing, AShownPasskeyEndsWithItsPairing) {
    add_lock("AA:BB:CC:DD:EE:02", PairingPrompt::DisplayPasskey, 987654);
    ASSERT_TRUE(manager->pair("AA:BB:CC:DD:EE:02").has_value());
    EXPECT_EQ(
        json_of(next_event()),
        R"({"type":"pairing_request","request":1,"id":"AA:BB:CC:DD:EE:02","prompt":"display_passkey","passkey":"987654","pin_code":null})");
    EXPECT_EQ(json_of(next_event()), R"({"type":"pairing_ended","request":1})");
    EXPECT_FALSE(manager->answer_pairing(1, ""));
}

TEST_F(ManagerPairing, ForgettingUnpairsAndUnlistsTheDevice) {
    add_lock("AA:BB:CC:DD:EE:03", PairingPrompt::DisplayPasskey, 1);
    ASSERT_TRUE(manager->pair("AA:BB:CC:DD:EE:03").has_value());
    ASSERT_TRUE(manager->forget("AA:BB:CC:DD:EE:03").has_value());
    EXPECT_TRUE(manager->get_devices().empty());
}

// The device still advertises: the next scan hears it and lists it again, unpaired.
TEST_F(ManagerPairing, AForgottenDeviceIsListedAgainOnceHeardAgain) {
    add_lock("AA:BB:CC:DD:EE:03", PairingPrompt::DisplayPasskey, 1);
    ASSERT_TRUE(manager->pair("AA:BB:CC:DD:EE:03").has_value());
    ASSERT_TRUE(manager->forget("AA:BB:CC:DD:EE:03").has_value());
    // The scan is what brings the device back. In the test above, the listing straight after
    // forget() is empty.
    ASSERT_TRUE(manager->start_scan().has_value());
    const auto devices = manager->get_devices();
    ASSERT_EQ(devices.size(), 1U);
    EXPECT_EQ(devices.front().id, "AA:BB:CC:DD:EE:03");
    const auto state = manager->get_pairing_state("AA:BB:CC:DD:EE:03");
    ASSERT_TRUE(state.has_value());
    EXPECT_FALSE(state->paired);
}

// The pairing calls fail as planned and wait at their gates, like every other call of the central.
TEST_F(ManagerPairing, PairingCallsFailAndWaitAsPlanned) {
    // The rows share one lock, so their order matters only through its fault counters, which are
    // kept per call.
    auto lock = add_lock("AA:BB:CC:DD:EE:04", PairingPrompt::DisplayPasskey, 1);
    const std::string id = lock->id();
    const struct {
        sim::Call call;
        std::function<std::string()> run;
        std::string expected;
    } cases[] = {
        {sim::Call::Pair, [&] { return error_of(manager->pair(id)); },
         "Failed to pair: Authentication Canceled"},
        {sim::Call::PairingState, [&] { return error_of(manager->get_pairing_state(id)); },
         "Failed to read the pairing: Authentication Canceled"},
        {sim::Call::Forget, [&] { return error_of(manager->forget(id)); },
         "Failed to forget: Authentication Canceled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(sim::call_name(c.call));
        // The planned failure is used up by one call. The failed forget() therefore leaves the
        // lock known to the manager, and the pairing further down can still succeed.
        lock->faults().fail_next(c.call, {ErrorKind::authentication, "Authentication Canceled"});
        EXPECT_EQ(c.run(), c.expected);
        // A count of 1 shows that the request reached the peripheral, that the manager did not
        // retry it, and that add_lock had made no such call before.
        EXPECT_EQ(lock->faults().count(c.call), 1u);
    }
    // The gate has to be in place before the thread starts, or the call could pass through unheld.
    // Once one arrival is reported, pair() is held inside the central, so finding `paired` unset
    // does not depend on timing.
    const auto gate = lock->faults().gate(sim::Call::Pair);
    std::optional<Result<void>> paired;
    std::jthread pairing([&] { paired = manager->pair(id); });
    ASSERT_TRUE(gate->wait_for_arrivals(1));
    EXPECT_FALSE(paired.has_value());
    gate->open();
    pairing.join();
    EXPECT_EQ(error_of(*paired), "(success)");
}

// Nothing was added or listed, so the address resolves to nothing. The three calls share one text
// that carries the address, without the "Failed to ..." prefix used for errors from the central.
TEST_F(ManagerPairing, UnknownDevicesAreNotFound) {
    ASSERT_TRUE(manager->init().has_value());
    EXPECT_EQ(error_of(manager->pair("AA:BB:CC:DD:EE:09")), "Device not found: AA:BB:CC:DD:EE:09");
    EXPECT_EQ(error_of(manager->forget("AA:BB:CC:DD:EE:09")), "Device not found: AA:BB:CC:DD:EE:09");
    EXPECT_EQ(error_of(manager->get_pairing_state("AA:BB:CC:DD:EE:09")),
              "Device not found: AA:BB:CC:DD:EE:09");
}

}  // namespace
}  // namespace gattlink::testing
