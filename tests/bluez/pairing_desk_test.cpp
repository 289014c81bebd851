// The pairing agent's two threads against the fake bluetoothd, in orders forced through its seams.
#include "bluez/pairing_desk.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "fake_bluez.hpp"
#include "support/scripted_pairing_agent.hpp"

namespace bluez_test {
namespace {

using gattlink::bluez::PairingDesk;
using gattlink::bluez::PairingDeskSeams;
using tessaly_test::ScriptedAgent;

// One thread's mark that the other waits for.
class Mark {
  public:
    void set() {
        {
            std::lock_guard lock(mutex_);
            set_ = true;
        }
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return set_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool set_ = false;
};

// bluetoothd answers Pair as soon as the confirmation is answered, so its reply reaches the event loop
// while pair()'s thread is letting that question go. The loop handles the reply under the connection's
// lock, which letting the question's call go needs too: the pairing ends only if neither thread waits
// for the other's lock while holding its own.
TEST(PairingDesk, APairReplyHandledWhileTheAnsweredQuestionGoesEndsThePairing) {
    FakeBluez bus;
    bus.add_adapter("hci0");
    const auto device = bus.add_device("hci0", "AA:BB:CC:DD:EE:01", "Lock", -50);
    bus.plan_pairing(device, "confirm", 123456);

    Mark replied;
    PairingDeskSeams seams{.answered = [&] { replied.wait(); }, .pair_replied = [&] { replied.set(); }};
    auto connection = sdbus::createSystemBusConnection();
    {
        PairingDesk desk(*connection, std::move(seams));
        connection->enterEventLoopAsync();
        ASSERT_TRUE(desk.ensure_registered().has_value());
        ScriptedAgent agent("");
        const auto paired = desk.pair(device, agent);
        EXPECT_TRUE(paired.has_value()) << paired.error().text;
        ASSERT_EQ(agent.seen().size(), 1u);
        connection->leaveEventLoop();
    }
}

}  // namespace
}  // namespace bluez_test
