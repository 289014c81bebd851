// A profile's notifications played back in rounds with their recorded spacing, for as long as a
// characteristic they name is subscribed (a new subscription after none starts from the first
// again). The twin (sim/twin.hpp) and the peripheral servers play their profiles with it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "gattlink/device_profile.hpp"

namespace gattlink {

// How one round of a profile's replay lasts: the last notification's offset plus the gap before it
// (one second when there is a single notification), at least a millisecond.
std::chrono::microseconds replay_round(const std::vector<ProfileNotification>& notifications);

class ProfileReplay {
  public:
    // Whom the replay plays to. Called on the replay's own thread, without any lock of the replay's.
    struct Listener {
        // Whether the characteristic at this value handle is subscribed; nothing once the listener is
        // gone, which ends the replay.
        std::function<std::optional<bool>(std::uint16_t value_handle)> subscribed;
        // Sends one notification; false when nothing went out.
        std::function<bool(std::uint16_t value_handle, const std::vector<std::uint8_t>& value)> send;
    };

    // Plays until destroyed or the listener is gone; nothing is played without notifications.
    ProfileReplay(std::vector<ProfileNotification> notifications, Listener listener);
    ~ProfileReplay();
    ProfileReplay(const ProfileReplay&) = delete;
    ProfileReplay& operator=(const ProfileReplay&) = delete;

  private:
    std::optional<bool> any_subscribed() const;
    // False when asked to stop first.
    bool wait_until(std::stop_token& stop, std::chrono::steady_clock::time_point deadline);
    void run(std::stop_token stop);
    // Plays rounds until no subscription is left; false when the replay is over for good.
    bool play(std::stop_token& stop);

    const std::vector<ProfileNotification> notifications_;
    const std::chrono::microseconds round_;
    const Listener listener_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    // Declared last: the thread stops before the rest goes.
    std::jthread thread_;
};

}  // namespace gattlink
