# The BlueZ central against the fake bluetoothd of tests/bluez: listing from the object mirror and
# the notification path from the bus to the event channel.
tessaly_add_bench(bench_bluez_central SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_bluez_central.cpp
                  LIBS gattlink_bluez bluez_fake_bus)
