// The server contract's world on the rig: the real stack in the guest.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "server_world.hpp"

namespace server_contract {

using Worlds = ::testing::Types<RigServerWorld>;

class WorldNames {
  public:
    template <class T>
    static std::string GetName(int) {
        return "Rig";
    }
};

}  // namespace server_contract
