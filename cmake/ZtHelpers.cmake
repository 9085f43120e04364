# Each library is every .cpp file of its folder, so adding a source file needs no CMake edit.
function(zt_library name)
  cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LINK})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_LINK})
  endif()
endfunction()

# One GoogleTest executable per test file: a broken area does not hide the results of the others.
function(zt_gtests folder)
  # SERIAL: stems of test files whose tests time real links and must not share the machine's
  # cores with other tests.
  cmake_parse_arguments(ARG "" "LABELS" "LINK;ENVIRONMENT;SERIAL" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${folder}/*_test.cpp)
  file(GLOB helpers CONFIGURE_DEPENDS ${folder}/*_support.cpp)
  foreach(test ${tests})
    get_filename_component(stem ${test} NAME_WE)
    set(target ${ARG_LABELS}_${stem})
    add_executable(${target} ${test} ${helpers})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${folder})
    # Tests that run the real programs find them here.
    target_compile_definitions(${target} PRIVATE ZT_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
                                                 ZT_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    target_link_libraries(${target} PRIVATE ${ARG_LINK} GTest::gtest GTest::gmock GTest::gtest_main)
    set(serial FALSE)
    if(stem IN_LIST ARG_SERIAL)
      set(serial TRUE)
    endif()
    gtest_discover_tests(${target} TEST_PREFIX "${ARG_LABELS}." DISCOVERY_TIMEOUT 60
                         PROPERTIES LABELS ${ARG_LABELS} RUN_SERIAL ${serial} ENVIRONMENT "${ARG_ENVIRONMENT}")
  endforeach()
endfunction()

# The version block: the project version as four 16-bit parts in two 32-bit halves (hexadecimal),
# the translation English (Australia) / Windows-1252, and the texts of the string table.
function(zt_hex_half out high low)
  math(EXPR value "(${high} << 16) | ${low}" OUTPUT_FORMAT HEXADECIMAL)
  string(REGEX REPLACE "^0x" "" value "${value}")
  string(TOUPPER "${value}" value)
  string(LENGTH "${value}" digits)
  while(digits LESS 8)
    string(PREPEND value "0")
    math(EXPR digits "${digits} + 1")
  endwhile()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
zt_hex_half(ZT_VERSION_MS ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR})
zt_hex_half(ZT_VERSION_LS ${PROJECT_VERSION_PATCH} ${PROJECT_VERSION_TWEAK})
set(ZT_VERSION_TRANSLATION "0C0904E4")
set(ZT_VERSION_COMPANY "Zentiq")
set(ZT_VERSION_DESCRIPTION "Zentiq TraceRoute")
set(ZT_VERSION_PRODUCT "Zentiq TraceRoute")
set(ZT_VERSION_COMMENTS "Multithreaded Trace/Whois Utility")
set(ZT_VERSION_COPYRIGHT "Copyright (C) 2026 Zentiq")
set(ZT_VERSION_BLOCK_SOURCE ${PROJECT_BINARY_DIR}/generated/version_block.cpp)
configure_file(${PROJECT_SOURCE_DIR}/cmake/version_block.cpp.in ${ZT_VERSION_BLOCK_SOURCE} @ONLY)

# Every program carries the version block that the version reader finds in its file.
function(zt_executable name)
  add_executable(${name} ${ARGN} ${ZT_VERSION_BLOCK_SOURCE})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()
