# Listing devices through BleManager over a large simulated neighbourhood.
tessaly_add_bench(bench_manager_devices SOURCES ${CMAKE_CURRENT_LIST_DIR}/manager_devices.cpp
                  LIBS gattlink gattlink_sim)
