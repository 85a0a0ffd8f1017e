# bench_shutdown: the program's shutdown with posts in flight (run by bench/run-shutdown).
add_executable(bench_shutdown ${CMAKE_CURRENT_LIST_DIR}/bench_shutdown.cpp)
target_link_libraries(bench_shutdown PRIVATE qor_itunes)
add_dependencies(bench_shutdown qor-sim)
