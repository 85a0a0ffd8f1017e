# Server discovery benchmark: a burst of simulated servers and a flood of spoofed replies (run by
# bench/run-discovery in a private namespace).
add_executable(bench_discovery ${CMAKE_CURRENT_LIST_DIR}/bench_discovery.cpp)
target_link_libraries(bench_discovery PRIVATE qor_server)
