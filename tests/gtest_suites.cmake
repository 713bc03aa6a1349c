# Registers a GoogleTest executable with CTest as one test per test suite
# (`Suite.*`), not one per test case: the cases of a suite run in one process,
# which spares the start-up of a process per case (under the sanitizers most
# of a short case's time). A suite whose source forks (a child process that
# must not inherit another case's threads) keeps one process per case. The
# suites and cases are listed when CTest starts, by the executable's own
# --gtest_list_tests, so a new case or suite needs no new configure.
#
#   deskseek_add_suites(TARGET SOURCES source... [TIMEOUT seconds]
#                       [ENVIRONMENT var=value...])
#
# A test is named after its suite (or Suite.Case), the way CTest's filter
# (-R) finds it; an executable that cannot be listed becomes one failing
# test named TARGET_NOT_LISTED.

set(DESKSEEK_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/gtest_suites_list.cmake)

function(deskseek_add_suites target)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;ENVIRONMENT" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  set(per_case "")
  foreach(source IN LISTS ARG_SOURCES)
    file(READ ${source} text)
    if(text MATCHES "[Ff]ork\\(")
      string(REGEX MATCHALL "(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\([A-Za-z0-9_]+" tests "${text}")
      foreach(t IN LISTS tests)
        string(REGEX REPLACE ".*\\(" "" suite "${t}")
        list(APPEND per_case ${suite})
      endforeach()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES per_case)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(DESKSEEK_SUITES_EXE \"$<TARGET_FILE:${target}>\")
set(DESKSEEK_SUITES_TARGET \"${target}\")
set(DESKSEEK_SUITES_TIMEOUT \"${ARG_TIMEOUT}\")
set(DESKSEEK_SUITES_WORKDIR \"${CMAKE_CURRENT_BINARY_DIR}\")
set(DESKSEEK_SUITES_ENV \"${ARG_ENVIRONMENT}\")
set(DESKSEEK_SUITES_PER_CASE \"${per_case}\")
include(\"${DESKSEEK_SUITES_SCRIPT}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
