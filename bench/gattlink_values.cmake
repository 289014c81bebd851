# Serialising events and reading hex value text: the per-notification work of the event path.
tessaly_add_bench(bench_values SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_values.cpp LIBS gattlink)
