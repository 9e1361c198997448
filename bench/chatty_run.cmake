# A chatty run (5000 passes of entries 15 and 16) in the window against the headless program.
add_executable(zorvane_bench_chatty_run ${CMAKE_CURRENT_LIST_DIR}/chatty_run_bench.cpp)
target_link_libraries(zorvane_bench_chatty_run PRIVATE zorvane_bench_main)
target_compile_definitions(zorvane_bench_chatty_run PRIVATE
    ZORVANETP_PROGRAM="$<TARGET_FILE:zorvanetp>")
add_dependencies(zorvane_bench_chatty_run zorvanetp)
