# The NTSC window's frame rate, latency and load, and the external loop's run time, on the
# simulated board.
add_executable(zorvane_bench_external ${CMAKE_CURRENT_LIST_DIR}/external_bench.cpp)
target_link_libraries(zorvane_bench_external PRIVATE zorvane_bench_main)
target_compile_definitions(zorvane_bench_external PRIVATE ZORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
