/*
 * Stages Bluetooth trouble on a simulated central for demonstrations. play_scenes() puts an
 * adapter scene into effect before it returns and leaves a background thread to reverse it after a
 * fixed time; a second, independent thread can keep cutting device links. Both threads hold a
 * shared pointer to the central, so it stays alive while they use it. set_up() and recover() are
 * counterparts and have to be kept in step when a scene is added.
 */
#include "demo_scenes.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace tessaly::dev {

namespace {

using gattlink::sim::SimCentral;

// How often the link scene looks at the devices' links.
constexpr std::chrono::milliseconds kLinkLook{250};

// What an adapter scene does once its time is up.
void recover(SimCentral& central, AdapterScene scene) {
    // Two scenes have no recovery: an adapter switched off stays off until something else turns it
    // on, and the second adapter stays plugged in.
    switch (scene) {
        case AdapterScene::blocked:
            central.adapter(0)->set_blocked(false);
            break;
        case AdapterScene::none:
            // The matching setup unplugged the adapters, so recovery adds one anew instead of
            // changing an existing one.
            central.add_adapter("hci0");
            break;
        case AdapterScene::no_service:
        case AdapterScene::no_bus:
            central.set_reach(SimCentral::Reach::reachable);
            break;
        case AdapterScene::off:
        case AdapterScene::two:
            break;
    }
}

void set_up(SimCentral& central, AdapterScene scene) {
    switch (scene) {
        case AdapterScene::off:
            (void)central.adapter(0)->set_powered(false);
            break;
        case AdapterScene::blocked:
            // This scene and the powered-off one act on the adapter at index 0, so the central
            // must already have one when they are set up.
            central.adapter(0)->set_blocked(true);
            break;
        case AdapterScene::none:
            central.unplug_adapters();
            break;
        case AdapterScene::no_service:
            central.set_reach(SimCentral::Reach::service_stopped);
            break;
        case AdapterScene::no_bus:
            central.set_reach(SimCentral::Reach::bus_missing);
            break;
        case AdapterScene::two:
            central.add_adapter("hci1", "Simulated USB dongle");
            break;
    }
}

// Drops each device's link `after` its connect, for as long as the process runs.
void drop_links(const std::shared_ptr<SimCentral>& central, std::chrono::seconds after,
                std::stop_token stop) {
    // Holds, for each device id, the time at which its link was first seen up; a device without a
    // link has no entry.
    std::map<std::string, std::chrono::steady_clock::time_point> connected_since;
    while (!stop.stop_requested()) {
        const auto now = std::chrono::steady_clock::now();
        for (const auto& peripheral : central->peripherals()) {
            const std::string id = peripheral->id();
            // A failed query counts as not connected, which also forgets the start time.
            if (!peripheral->is_connected().value_or(false)) {
                connected_since.erase(id);
                continue;
            }
            // try_emplace keeps an existing time, so later passes measure from the first sighting.
            // That sighting can lag the connect by one look: with a limit of 2 s the drop comes
            // roughly 2 to 2.5 s after it.
            const auto since = connected_since.try_emplace(id, now).first->second;
            if (now - since >= after) {
                peripheral->drop_link();
                // Forgetting the time gives a reconnected device the full period again.
                connected_since.erase(id);
            }
        }
        // The sleep does not react to the token, so a stop request is noticed only after the
        // current interval.
        std::this_thread::sleep_for(kLinkLook);
    }
}

}  // namespace

std::optional<AdapterScene> adapter_scene(std::string_view name) {
    // The string_view keys point at string literals, which live as long as the static map.
    static const std::map<std::string_view, AdapterScene> kScenes{
        {"off", AdapterScene::off},       {"blocked", AdapterScene::blocked},
        {"none", AdapterScene::none},     {"no-service", AdapterScene::no_service},
        {"no-bus", AdapterScene::no_bus}, {"two", AdapterScene::two},
    };
    const auto found = kScenes.find(name);
    if (found == kScenes.end()) return std::nullopt;
    return found->second;
}

void play_scenes(const std::shared_ptr<SimCentral>& central, std::optional<AdapterScene> adapter,
                 std::optional<std::chrono::seconds> drop_link_after) {
    // The scenes run for the life of the process, which ends without unwinding them.
    static std::jthread adapter_scene_thread;
    static std::jthread link_scene_thread;
    if (adapter) {
        set_up(*central, *adapter);
        // Assigning to a jthread that is still running asks it to stop and joins it, so a second
        // call replaces the earlier scene's thread and does not run beside it.
        adapter_scene_thread = std::jthread([central, scene = *adapter](std::stop_token stop) {
            std::mutex mutex;
            std::condition_variable_any never;
            std::unique_lock lock(mutex);
            never.wait_for(lock, stop, kSceneSeconds, [] { return false; });
            // The wait ends on timeout or on a stop request; only the timeout leads to recovery,
            // so a replaced scene does not undo what the new one has set up.
            if (!stop.stop_requested()) recover(*central, scene);
        });
    }
    if (drop_link_after) {
        link_scene_thread = std::jthread(
            [central, after = *drop_link_after](std::stop_token stop) { drop_links(central, after, stop); });
    }
}

}  // namespace tessaly::dev
