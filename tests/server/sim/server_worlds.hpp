// The server contract's world in the normal suite: the simulated server.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "sim_world.hpp"

namespace server_contract {

using Worlds = ::testing::Types<SimWorld>;

class WorldNames {
  public:
    template <class T>
    static std::string GetName(int) {
        return "Sim";
    }
};

}  // namespace server_contract
