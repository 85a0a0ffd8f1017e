# bench_poster: the library poster against the simulator (make bench-poster runs bench/run-poster).
add_executable(bench_poster ${CMAKE_CURRENT_LIST_DIR}/bench_poster.cpp)
target_link_libraries(bench_poster PRIVATE qor_itunes CURL::libcurl)
add_dependencies(bench_poster qor-sim gen_itunes_library)
