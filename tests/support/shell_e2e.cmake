# ovela_shell_e2e_executable(TARGET SOURCES... [LIBS libs...] [DRAG_SOURCE]): a test program that
# starts the test variant of the shell (tests/support/shell_under_test.hpp) against a loopback
# HTTPS server; with DRAG_SOURCE it also knows the drag helper (tests/support/drag_source.cpp) as
# OVELA_DRAG_SOURCE. Defined only when the test variant is built; callers check
# `if(TARGET ovela-lexmora-testvariant)`.
pkg_check_modules(SHELL_E2E_HTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
find_package(OpenSSL REQUIRED)

function(ovela_shell_e2e_executable target)
  cmake_parse_arguments(PARSE_ARGV 1 E2E "DRAG_SOURCE" "" "LIBS")
  add_executable(${target} ${E2E_UNPARSED_ARGUMENTS})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${target} PRIVATE
    OVELA_SHELL_EXECUTABLE="$<TARGET_FILE:ovela-lexmora-testvariant>")
  target_link_libraries(${target} PRIVATE GTest::gtest_main PkgConfig::SHELL_E2E_HTTPLIB
                        OpenSSL::SSL OpenSSL::Crypto Threads::Threads ${E2E_LIBS})
  add_dependencies(${target} ovela-lexmora-testvariant)
  if(E2E_DRAG_SOURCE)
    target_compile_definitions(${target} PRIVATE
      OVELA_DRAG_SOURCE="$<TARGET_FILE:ovela_test_drag_source>")
    add_dependencies(${target} ovela_test_drag_source)
  endif()
endfunction()

# ovela_shell_e2e_cases(TARGET PREFIX SUITE TIMEOUT CASES...): one ctest entry PREFIX.CASE per
# case, each on a display of its own, for cases that judge the whole screen.
function(ovela_shell_e2e_cases target prefix suite timeout)
  foreach(name ${ARGN})
    add_test(NAME ${prefix}.${name}
             COMMAND ${OVELA_WITH_DISPLAY} $<TARGET_FILE:${target}> --gtest_filter=${suite}.${name})
    set_tests_properties(${prefix}.${name} PROPERTIES LABELS e2e TIMEOUT ${timeout})
  endforeach()
endfunction()
