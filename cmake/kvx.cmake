# kvx_module(NAME SOURCES ... DEPS ...): one static library per module, with the
# repository's src/ folder as include root so headers are included as "config/config.h".
function(kvx_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${M_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${M_DEPS})
endfunction()

# kvx_test(NAME SOURCES ... DEPS ...): one GoogleTest executable registered with CTest.
function(kvx_test name)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_DEPS} kvx_testsupport GTest::gmock GTest::gtest_main)
  # Tests find the tree and the built kvx through these macros.
  target_compile_definitions(${name} PRIVATE KVX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KVX_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()
