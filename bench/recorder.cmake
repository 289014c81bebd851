# The session recorder on its own: notifications recorded and written to a file in a temporary folder.
tessaly_add_bench(bench_recorder SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_recorder.cpp LIBS tessaly_app)
