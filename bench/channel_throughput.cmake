# Events per second through the runtime's bounded channel, the pipe every BLE event takes.
tessaly_add_bench(bench_channel_throughput SOURCES ${CMAKE_CURRENT_LIST_DIR}/channel_throughput.cpp
                  LIBS runtime gattlink)
