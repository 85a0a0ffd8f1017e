# One interface target carries the language level, warnings and sanitizer flags for every target.
# Warnings stop the build only when CMAKE_COMPILE_WARNING_AS_ERROR is on (make test turns it on), so a
# user's build with a newer compiler that warns more still goes through.
add_library(qor_options INTERFACE)
target_compile_features(qor_options INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)
target_compile_options(qor_options INTERFACE
  -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
target_include_directories(qor_options INTERFACE ${PROJECT_SOURCE_DIR})
# GCC 12 reports false -Wrestrict errors on std::string at -O3 (GCC bug 105329).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(qor_options INTERFACE -Wno-restrict)
endif()

if(QOR_SANITIZE STREQUAL "address")
  target_compile_options(qor_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                         -fno-sanitize-recover=undefined)
  target_link_options(qor_options INTERFACE -fsanitize=address,undefined)
elseif(QOR_SANITIZE STREQUAL "thread")
  target_compile_options(qor_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(qor_options INTERFACE -fsanitize=thread)
elseif(NOT QOR_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QOR_SANITIZE must be empty, 'address' or 'thread'")
endif()

# qor_layer(name DEPENDS ...): a static library of every .cpp in the current folder.
function(qor_layer name)
  cmake_parse_arguments(L "" "" "DEPENDS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(_src)
    add_library(${name} STATIC ${_src})
    target_link_libraries(${name} PUBLIC qor_options ${L_DEPENDS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE qor_options ${L_DEPENDS})
  endif()
endfunction()
