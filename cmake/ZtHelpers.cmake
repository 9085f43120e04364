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
  cmake_parse_arguments(ARG "" "LABELS" "LINK;ENVIRONMENT" ${ARGN})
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
    gtest_discover_tests(${target} TEST_PREFIX "${ARG_LABELS}." DISCOVERY_TIMEOUT 60
                         PROPERTIES LABELS ${ARG_LABELS} ENVIRONMENT "${ARG_ENVIRONMENT}")
  endforeach()
endfunction()

# Every program carries the version block that the version reader finds in its file.
function(zt_executable name)
  add_executable(${name} ${ARGN})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()
