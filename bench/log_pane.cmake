# The log pane under a flood of lines: a worker appending 100 000 to 2 000 000 lines of
# about 60 characters to the visible main window.
add_executable(zorvane_bench_log_pane ${CMAKE_CURRENT_LIST_DIR}/log_pane_bench.cpp)
target_link_libraries(zorvane_bench_log_pane PRIVATE zorvane_bench_main)
