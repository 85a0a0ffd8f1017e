# The main window under a flood of spoofed discovery replies (run by bench/run-window-flood in a
# private namespace). Needs the windows, so only when the application layer is built.
if(TARGET qor_appgui)
  add_executable(bench_window_flood ${CMAKE_CURRENT_LIST_DIR}/bench_window_flood.cpp)
  target_link_libraries(bench_window_flood PRIVATE qor_appgui)
endif()
