// Situations the simulated central can act out in `make demo` (tessaly-dev --simulated), so that each
// adapter state and a lost link can be seen without hardware:
//   --sim-adapter off         the adapter starts switched off ("Turn on" switches it on)
//   --sim-adapter blocked     blocked by rfkill; unblocked (still off) after kSceneSeconds
//   --sim-adapter none        no adapter; one is plugged in after kSceneSeconds
//   --sim-adapter no-service  bluetoothd is not running; it starts after kSceneSeconds
//   --sim-adapter no-bus      the system bus is missing; it appears after kSceneSeconds
//   --sim-adapter two         a second adapter, for the picker
//   --sim-drop-link N         a connected device loses its link N seconds after each connect
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

#include "gattlink/sim/central.hpp"

namespace tessaly::dev {

inline constexpr std::chrono::seconds kSceneSeconds{20};

enum class AdapterScene { off, blocked, none, no_service, no_bus, two };

// The scene a switch value names.
std::optional<AdapterScene> adapter_scene(std::string_view name);

// Sets the central up for the scene and starts whatever the scene does later, for the rest of the
// process.
void play_scenes(const std::shared_ptr<gattlink::sim::SimCentral>& central,
                 std::optional<AdapterScene> adapter, std::optional<std::chrono::seconds> drop_link_after);

}  // namespace tessaly::dev
