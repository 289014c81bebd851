// The contract's world on the rig: the real stack in the guest.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "rig_world.hpp"

namespace central_contract {

using Worlds = ::testing::Types<RigWorld>;

class WorldNames {
  public:
    template <class T>
    static std::string GetName(int) {
        return "Rig";
    }
};

}  // namespace central_contract
