# Run by CTest when it starts (see gtest_suites.cmake): lists the suites of
# DESKSEEK_SUITES_EXE and adds one test per suite, or per case for the suites
# in DESKSEEK_SUITES_PER_CASE.
if(NOT EXISTS "${DESKSEEK_SUITES_EXE}")
  add_test("${DESKSEEK_SUITES_TARGET}_NOT_BUILT" "${DESKSEEK_SUITES_EXE}")
  return()
endif()

execute_process(
  COMMAND "${DESKSEEK_SUITES_EXE}" --gtest_list_tests
  WORKING_DIRECTORY "${DESKSEEK_SUITES_WORKDIR}"
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE listing_errors
  RESULT_VARIABLE listing_result
  TIMEOUT 120)
if(NOT listing_result EQUAL 0)
  message(WARNING "${DESKSEEK_SUITES_EXE} --gtest_list_tests failed (${listing_result}): ${listing_errors}")
  add_test("${DESKSEEK_SUITES_TARGET}_NOT_LISTED" "${DESKSEEK_SUITES_EXE}" --gtest_list_tests)
  return()
endif()

macro(deskseek_suite_test name filter)
  add_test("${name}" "${DESKSEEK_SUITES_EXE}" "--gtest_filter=${filter}")
  set_tests_properties("${name}" PROPERTIES
    WORKING_DIRECTORY "${DESKSEEK_SUITES_WORKDIR}"
    TIMEOUT "${DESKSEEK_SUITES_TIMEOUT}"
    SKIP_REGULAR_EXPRESSION "\\[  PASSED  \\] 0 tests\\.[\r\n]+\\[  SKIPPED \\]"
    ENVIRONMENT "${DESKSEEK_SUITES_ENV}")
endmacro()

# A suite's line starts in the first column and ends with its name and "."
# (a typed or parameterised suite adds "  # ..." after it; its name may hold
# an instantiation prefix "Prefix/" or a type index "/N"); its cases are the
# indented lines below it.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
set(per_case OFF)
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "^(.*)/[0-9]+$" "\\1" bare "${suite}")
    string(REGEX REPLACE "^[^/]+/" "" bare "${bare}")
    list(FIND DESKSEEK_SUITES_PER_CASE "${bare}" alone)
    if(alone GREATER -1)
      set(per_case ON)
    else()
      set(per_case OFF)
      deskseek_suite_test("${suite}" "${suite}.*")
    endif()
  elseif(per_case AND line MATCHES "^  ([^ ]+)")
    deskseek_suite_test("${suite}.${CMAKE_MATCH_1}" "${suite}.${CMAKE_MATCH_1}")
  endif()
endforeach()
