# bench_update: peak memory of the update check while its payload arrives (make bench-update runs
# bench/run-update).
add_executable(bench_update ${CMAKE_CURRENT_LIST_DIR}/bench_update.cpp)
target_link_libraries(bench_update PRIVATE qor_appcore)
