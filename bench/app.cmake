# bench_app: the main window, offscreen, against the simulator (make bench-app runs bench/run-app). It
# runs from a bundle of its own, as the program does, so the version and identity are found.
if(TARGET qor_appgui)
  set(_bench_bundle ${CMAKE_CURRENT_BINARY_DIR}/QORiTunesHelperBench.app)
  qor_bundle_files(${_bench_bundle})
  add_executable(bench_app ${CMAKE_CURRENT_LIST_DIR}/bench_app.cpp)
  target_link_libraries(bench_app PRIVATE qor_appgui qor_libgen)
  set_target_properties(bench_app PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${_bench_bundle}/Contents/MacOS)
  add_dependencies(bench_app qor-sim)
endif()
