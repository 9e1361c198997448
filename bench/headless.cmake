# The window thread of the headless program during the four-bank compare: how much CPU it
# takes while it waits for the worker.
add_executable(zorvane_bench_headless ${CMAKE_CURRENT_LIST_DIR}/headless_bench.cpp)
target_link_libraries(zorvane_bench_headless PRIVATE ${ZORVANE_CORE_LIBRARIES} benchmark::benchmark)
# A program's wall time against the work it does (CPU time plus a process start).
add_executable(zorvane_wall_over_cpu ${CMAKE_CURRENT_LIST_DIR}/wall_over_cpu.cpp)
