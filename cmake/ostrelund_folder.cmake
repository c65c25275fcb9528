include(GoogleTest)

# ostrelund_folder(NAME [DEPS dep...] [TESTS_BY_CASE test...])
# Makes the folder's library from every *.cc beside its CMakeLists.txt except tests (*_test.cc) and
# program entry points (*_main.cc), and one test executable per *_test.cc, registered with CTest.
# The executables named in TESTS_BY_CASE (their *_test.cc names) are long runs of many cases: each
# of their GoogleTest cases becomes a CTest test of its own, named "<executable>.<Suite>.<Case>",
# so that no single test holds the whole run and `ctest -j` spreads the cases over the cores.
function(ostrelund_folder name)
  cmake_parse_arguments(ARG "" "" "DEPS;TESTS_BY_CASE" ${ARGN})
  file(GLOB all_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cc")
  set(lib_sources "")
  set(test_sources "")
  foreach(src IN LISTS all_sources)
    if(src MATCHES "_test\\.cc$")
      list(APPEND test_sources "${src}")
    elseif(NOT src MATCHES "_main\\.cc$")
      list(APPEND lib_sources "${src}")
    endif()
  endforeach()
  list(SORT lib_sources)
  list(SORT test_sources)

  if(lib_sources)
    add_library(${name} STATIC ${lib_sources})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} Eigen3::Eigen)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} Eigen3::Eigen)
  endif()

  if(OSTRELUND_TESTS)
    foreach(test_src IN LISTS test_sources)
      get_filename_component(test_name "${test_src}" NAME_WE)
      add_executable(${test_name} "${test_src}")
      target_link_libraries(${test_name} PRIVATE ${name} GTest::gtest_main ostrelund_test_pch)
      target_precompile_headers(${test_name} REUSE_FROM ostrelund_test_pch)
      if(test_name IN_LIST ARG_TESTS_BY_CASE)
        # Listed when CTest starts, not at build time, so that building never runs a test. A
        # parameterized case is named by its index, not by its printed value.
        gtest_discover_tests(${test_name} TEST_PREFIX "${test_name}." NO_PRETTY_VALUES
                             DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
      else()
        add_test(NAME ${test_name} COMMAND ${test_name})
        set_tests_properties(${test_name} PROPERTIES TIMEOUT 600)
      endif()
    endforeach()
  endif()
endfunction()

# ostrelund_link_back(FROM TO): FROM (a lower folder) also links TO (a higher one that already
# links FROM). Used where two folders call each other; CMake repeats static libraries that form
# such a cycle on the link line.
function(ostrelund_link_back from to)
  get_target_property(from_type ${from} TYPE)
  get_target_property(to_type ${to} TYPE)
  if(from_type STREQUAL "STATIC_LIBRARY" AND to_type STREQUAL "STATIC_LIBRARY")
    target_link_libraries(${from} PUBLIC ${to})
  endif()
endfunction()
