// Pairing through the BlueZ central's own agent, and forgetting a device, on the fake bluetoothd.
#include <thread>

#include "bluez_harness.hpp"
#include "support/scripted_pairing_agent.hpp"

namespace bluez_test {
namespace {

using central::PairingPrompt;
using central::PairingRequest;
using central::PairingState;
using tessaly_test::ScriptedAgent;

class BluezPairing : public BluezHarness {};

// One row of the pairing table: what the fake device asks, what the scripted user replies, and the
// outcome. Each row is run against a device of its own.
struct PairingCase {
    const char* name;
    const char* request;  // what the device's Pair asks
    std::uint32_t passkey;
    // Nothing here means the agent gives no answer: that refuses a confirmation, yet the "passkey
    // shown" row still succeeds, as showing a number needs no reply. An empty string is an answer:
    // it accepts a confirmation but is refused as a PIN code.
    std::optional<std::string> answer;
    std::optional<PairingPrompt> prompt;  // what the agent sees; nothing when it is not involved
    // Nothing when the pairing must succeed.
    std::optional<Error> error;
};

TEST_F(BluezPairing, PairsThroughItsOwnAgent) {
    // The two error texts tell where a pairing broke. "000043" is well formed but does not match
    // 42, so it ends as Authentication Failed; "42a", "0000042" and the empty PIN code end as
    // Authentication Rejected.
    const std::vector<PairingCase> cases = {
        {"just works", "none", 0, "", std::nullopt, std::nullopt},
        {"paired, the reply held for a browse", "browse", 0, "", std::nullopt, std::nullopt},
        {"passkey shown", "display", 123456, std::nullopt, PairingPrompt::DisplayPasskey, std::nullopt},
        {"passkey confirmed", "confirm", 654321, "", PairingPrompt::Confirm, std::nullopt},
        {"confirmation refused", "confirm", 654321, std::nullopt, PairingPrompt::Confirm,
         Error{ErrorKind::authentication, "Authentication Rejected"}},
        {"passkey typed with its leading zeros", "passkey", 42, "000042", PairingPrompt::EnterPasskey,
         std::nullopt},
        {"passkey typed wrong", "passkey", 42, "000043", PairingPrompt::EnterPasskey,
         Error{ErrorKind::authentication, "Authentication Failed"}},
        {"passkey that is not digits is refused here", "passkey", 42, "42a", PairingPrompt::EnterPasskey,
         Error{ErrorKind::authentication, "Authentication Rejected"}},
        {"passkey past six digits is refused here", "passkey", 42, "0000042", PairingPrompt::EnterPasskey,
         Error{ErrorKind::authentication, "Authentication Rejected"}},
        {"PIN code", "pin", 1234, "1234", PairingPrompt::EnterPinCode, std::nullopt},
        {"empty PIN code is refused here", "pin", 1234, "", PairingPrompt::EnterPinCode,
         Error{ErrorKind::authentication, "Authentication Rejected"}},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new address for each row keeps the pairing state of one row out of the next. The
        // eleven rows run from ...:10 to ...:20, so the last octet stays at two digits.
        const std::string address = "AA:BB:CC:DD:EE:" + std::to_string(10 + index++);
        auto path = bus.add_device("hci0", address, "Lock", -50);
        // Planned before pair() runs, so that the question is already in place when the pairing
        // starts.
        bus.plan_pairing(path, c.request, c.passkey);
        auto device = peripheral(address);
        ASSERT_NE(device, nullptr);

        ScriptedAgent agent(c.answer);
        auto paired = device->pair(agent);
        auto seen = agent.seen();
        if (c.prompt) {
            // An ASSERT, because the lines below index seen[0].
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0].prompt, *c.prompt);
            // These two prompts show the user a number, so it must be the device's. With the entry
            // prompts the number is what the user has to supply.
            if (*c.prompt == PairingPrompt::DisplayPasskey || *c.prompt == PairingPrompt::Confirm) {
                EXPECT_EQ(seen[0].passkey, c.passkey);
            }
        } else {
            EXPECT_TRUE(seen.empty());
        }
        if (c.error) {
            EXPECT_EQ(paired, std::unexpected(*c.error));
            EXPECT_EQ(device->pairing_state(), PairingState{});
        } else {
            // The streamed message is evaluated only when the check fails, so error() is not
            // reached on a pairing that succeeded.
            EXPECT_TRUE(paired.has_value()) << paired.error().text;
            // Polled, as the new state may reach the central after pair() has returned.
            EXPECT_TRUE(eventually([&] {
                return device->pairing_state() == PairingState{true, true, false};
            }));
        }
    }
}

TEST_F(BluezPairing, RegistersOnceAndNotAsTheDefaultAgent) {
    auto path = bus.add_device("hci0", kAddress, "Lock", -50);
    auto device = peripheral();
    ScriptedAgent agent("");
    ASSERT_TRUE(device->pair(agent).has_value());
    // A second pairing of a paired device succeeds without asking anything.
    ASSERT_TRUE(device->pair(agent).has_value());
    // agents() maps a bus name to the object path of the agent registered from it. Two pairings
    // must leave one entry.
    EXPECT_EQ(bus.agents().size(), 1u);
    EXPECT_EQ(bus.agents().begin()->second, "/org/tessaly/pairing_agent");
    for (const auto& call : bus.calls("/org/bluez")) EXPECT_NE(call, "RequestDefaultAgent");
    EXPECT_TRUE(agent.seen().empty());
}

TEST_F(BluezPairing, AQuestionNobodyAnswersIsWithdrawnWithThePairing) {
    auto path = bus.add_device("hci0", kAddress, "Lock", -50);
    bus.plan_pairing(path, "confirm", 111111);
    auto device = peripheral();
    // With true the agent holds its answer back, which keeps pair() waiting on the other thread
    // while the test acts.
    ScriptedAgent agent("", true);
    // Declared before the thread that writes it, so it outlives the thread, and read only after
    // join(), which orders the two accesses.
    std::optional<central::Result<void>> paired;
    std::jthread pairing([&] { paired = device->pair(agent); });
    ASSERT_TRUE(eventually([&] { return agent.seen().size() == 1; }));
    bus.withdraw_pairing(path);
    pairing.join();
    EXPECT_TRUE(agent.withdrawn());
    EXPECT_EQ(*paired, std::unexpected(Error{ErrorKind::authentication, "Authentication Timeout"}));
}

// Only bluetoothd may put questions to the agent: anyone else on the bus is refused, even about the
// device being paired, and the user never sees the question.
TEST_F(BluezPairing, RefusesQuestionsFromAnyoneButBluetoothd) {
    auto path = bus.add_device("hci0", kAddress, "Lock", -50);
    bus.plan_pairing(path, "confirm", 222222);
    auto device = peripheral();
    ScriptedAgent agent("", true);
    std::optional<central::Result<void>> paired;
    std::jthread pairing([&] { paired = device->pair(agent); });
    // Wait until the genuine question is open, so that the stranger's call comes in the middle of
    // a pairing.
    ASSERT_TRUE(eventually([&] { return agent.seen().size() == 1; }));

    auto agents = bus.agents();
    ASSERT_EQ(agents.size(), 1u);
    // A second connection has its own unique bus name, so the call below arrives from a sender
    // other than bluetoothd.
    auto stranger = sdbus::createSystemBusConnection();
    auto proxy = sdbus::createProxy(*stranger, agents.begin()->first, agents.begin()->second);
    std::string refusal;
    try {
        // The device and passkey match the open question, which leaves the sender as the
        // difference.
        proxy->callMethod("RequestConfirmation")
            .onInterface("org.bluez.Agent1")
            .withArguments(sdbus::ObjectPath(path), std::uint32_t{222222});
    } catch (const sdbus::Error& error) {
        refusal = error.getName();
    }
    // A call that was accepted would leave the text empty and fail here.
    EXPECT_EQ(refusal, "org.bluez.Error.Rejected");
    // Lets the held answer go: the genuine pairing must still succeed, with one question seen in
    // all.
    agent.release();
    pairing.join();
    EXPECT_TRUE(paired->has_value());
    EXPECT_EQ(agent.seen().size(), 1u);
}

TEST_F(BluezPairing, ForgetRemovesTheDevice) {
    auto path = bus.add_device("hci0", kAddress, "Lock", -50);
    auto device = peripheral();
    // Set on the bus and not through the central; it shows as the third field of the pairing
    // state.
    bus.set_property(path, "org.bluez.Device1", "Trusted", sdbus::Variant(true));
    ASSERT_TRUE(eventually([&] { return device->pairing_state() == PairingState{false, false, true}; }));
    ASSERT_TRUE(device->forget().has_value());
    EXPECT_TRUE(eventually([&] { return first_adapter()->peripherals().value().empty(); }));
    // Once the device has left the listing, the old object must answer not_found rather than
    // succeed again.
    EXPECT_EQ(device->forget(), std::unexpected(Error{ErrorKind::not_found, "Device not found"}));
    EXPECT_EQ(device->pairing_state(), std::unexpected(Error{ErrorKind::not_found, "Device not found"}));
}

}  // namespace
}  // namespace bluez_test
