// The contract's worlds in the normal suite: the simulated central and the BlueZ central on a fake
// bluetoothd.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "central/bluez_world.hpp"
#include "central/sim_world.hpp"

namespace central_contract {

using Worlds = ::testing::Types<SimWorld, BluezWorld>;

class WorldNames {
  public:
    template <class T>
    static std::string GetName(int) {
        return std::is_same_v<T, SimWorld> ? "Sim" : "Bluez";
    }
};

}  // namespace central_contract
