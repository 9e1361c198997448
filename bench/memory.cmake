# The hex dump's speed against xxd, the compare check's overhead over its fixed pauses and
# the read result window's display of a 1 MiB dump.
add_executable(zorvane_bench_memory ${CMAKE_CURRENT_LIST_DIR}/memory_bench.cpp)
target_link_libraries(zorvane_bench_memory PRIVATE zorvane_bench_main)

# The hex dump as a stand-alone program for the comparison with xxd. It needs none of the
# window libraries, so they are not loaded at its start.
add_executable(zorvane_hexdump ${CMAKE_CURRENT_LIST_DIR}/memory_hexdump_tool.cpp)
target_link_libraries(zorvane_hexdump PRIVATE zorvane_boardtests zorvane_ui zorvane_platform)
target_link_options(zorvane_hexdump PRIVATE -Wl,--as-needed)
# Its start is a large part of a 1 MiB dump's time: linked statically, it starts without
# the dynamic linker and the libraries it would map and relocate (not under the sanitizers,
# which bring their own shared runtime).
if(NOT ZORVANE_SANITIZE)
    target_link_options(zorvane_hexdump PRIVATE -static)
endif()
# The core tests hold its output to FormatHexDump's, so they are built after it.
if(TARGET zorvane_core_tests)
    add_dependencies(zorvane_core_tests zorvane_hexdump)
endif()

# The compare in the real window, measured from outside by compare_memory_time.sh.
add_executable(zorvane_compare_window ${CMAKE_CURRENT_LIST_DIR}/compare_window_tool.cpp)
target_link_libraries(zorvane_compare_window PRIVATE ${ZORVANE_CORE_LIBRARIES} zorvane_ui_qt)
