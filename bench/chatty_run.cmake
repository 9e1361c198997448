# A chatty run (5000 passes of entries 15 and 16) in the window against the headless front
# end, in one process, with the same record setting on both sides.
add_executable(zorvane_bench_chatty_run ${CMAKE_CURRENT_LIST_DIR}/chatty_run_bench.cpp)
target_link_libraries(zorvane_bench_chatty_run PRIVATE zorvane_bench_main)
