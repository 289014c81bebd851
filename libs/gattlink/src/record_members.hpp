// Members that more than one record writes: a device listing's row begins with get_devices' record.
#pragma once

#include "gattlink/json.hpp"
#include "gattlink/types.hpp"

namespace gattlink {

void append_members(json::Object& out, const BleDevice& device);

}  // namespace gattlink
