# The C++ path of one notification on its own, for callgrind's instruction count (bench/cpp_instructions.sh).
pkg_check_modules(NOTIFICATION_PATH_GLIB REQUIRED IMPORTED_TARGET glib-2.0)
add_executable(notification_path ${CMAKE_CURRENT_LIST_DIR}/notification_path.cpp)
target_link_libraries(notification_path PRIVATE tessaly_app PkgConfig::NOTIFICATION_PATH_GLIB)
