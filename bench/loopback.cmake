# The loopback tests: the compare handler against memcmp, the default data compare test's run
# time, the image handler per image and the loop image window through the 3500 images.
add_executable(zorvane_bench_loopback ${CMAKE_CURRENT_LIST_DIR}/loopback_bench.cpp)
target_link_libraries(zorvane_bench_loopback PRIVATE zorvane_bench_main)
target_compile_definitions(zorvane_bench_loopback PRIVATE
    ZORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ZORVANE_BINARY_DIR="${PROJECT_BINARY_DIR}")
add_dependencies(zorvane_bench_loopback loop_images)
