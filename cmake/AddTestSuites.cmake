# Run by gtest_discover_tests after a test program is linked (it takes the
# place of CMake's own discovery script, see the top CMakeLists.txt): lists the
# program's tests and adds one ctest test per test suite, which runs that
# suite's tests in one process, instead of one test, and so one process, per
# test. A sanitizer build spends most of a short test's time loading the
# program and starting its runtime; a suite shares that, and the tests of a
# suite share their fixture's code anyway. A suite is named as gtest names it
# ("Suite", "Prefix/Suite").
#
# It takes the variables gtest_discover_tests passes with -D. A TIMEOUT in
# TEST_PROPERTIES bounds one test: a suite gets it once per test, up to
# kSuiteTimeoutCap seconds (or the single timeout where that is larger), so a
# hang still ends; the suite's cost, which orders a fresh run, grows with both.
cmake_minimum_required(VERSION 3.25)

set(kSuiteTimeoutCap 1800)

if(NOT EXISTS "${TEST_EXECUTABLE}")
  message(FATAL_ERROR "test program missing: ${TEST_EXECUTABLE}")
endif()
execute_process(
  COMMAND ${TEST_EXECUTOR} "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${TEST_WORKING_DIR}"
  TIMEOUT ${TEST_DISCOVERY_TIMEOUT}
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${listing}")
endif()

# The listing: "Suite." lines (with "  # TypeParam = ..." for typed suites),
# each followed by its tests indented by two spaces. Only the suites matter.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(counts "")
set(current "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( +#.*)?$")
    set(current "${CMAKE_MATCH_1}")
    list(APPEND suites "${current}")
    set(count_${current} 0)
  elseif(line MATCHES "^  [^ ]" AND NOT current STREQUAL "")
    math(EXPR count_${current} "${count_${current}} + 1")
  endif()
endforeach()

# The timeout of one test, taken out of the properties to be scaled.
set(properties ${TEST_PROPERTIES})
set(single_timeout "")
list(FIND properties TIMEOUT at)
if(at GREATER -1)
  math(EXPR value_at "${at} + 1")
  list(GET properties ${value_at} single_timeout)
  list(REMOVE_AT properties ${value_at} ${at})
endif()

function(quoted out value)
  set(${out} "[==[${value}]==]" PARENT_SCOPE)
endfunction()

set(script "")
foreach(suite IN LISTS suites)
  quoted(name "${suite}")
  set(command "")
  set(words ${TEST_EXECUTOR} "${TEST_EXECUTABLE}" "--gtest_filter=${suite}.*" ${TEST_EXTRA_ARGS})
  foreach(word IN LISTS words)
    quoted(word "${word}")
    string(APPEND command " ${word}")
  endforeach()
  string(APPEND script "add_test(${name}${command})\n")
  set(suite_properties WORKING_DIRECTORY "${TEST_WORKING_DIR}" ${properties})
  if(NOT single_timeout STREQUAL "")
    math(EXPR timeout "${single_timeout} * ${count_${suite}}")
    set(cap ${kSuiteTimeoutCap})
    if(single_timeout GREATER cap)
      set(cap ${single_timeout})
    endif()
    if(timeout GREATER cap)
      set(timeout ${cap})
    endif()
    list(APPEND suite_properties TIMEOUT ${timeout})
    # A fresh tree has no measured test times: ctest starts the tests of
    # highest cost first, and programs with long time-outs are the slow ones,
    # so a long suite of those does not start last and run alone.
    math(EXPR cost "${count_${suite}} * ${single_timeout} / 60")
    list(APPEND suite_properties COST ${cost})
  endif()
  set(words "")
  foreach(word IN LISTS suite_properties)
    quoted(word "${word}")
    string(APPEND words " ${word}")
  endforeach()
  string(APPEND script "set_tests_properties(${name} PROPERTIES${words})\n")
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
