# Whole-application benchmarks (bench/app_*.sh, bench/soak.sh) compare against this: the least a GTK 3
# window with one WebKitGTK view showing a static page costs to start and to keep, and (--stream) the most
# events the host's bridge carries into such a page.
pkg_check_modules(REFERENCE_WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
add_executable(reference_window ${CMAKE_CURRENT_LIST_DIR}/reference_window.cpp)
target_link_libraries(reference_window PRIVATE PkgConfig::REFERENCE_WEBKIT host_core)
