# Run by gtest_discover_tests after a test program is linked (it takes the
# place of CMake's own discovery script, see the top CMakeLists.txt): lists the
# program's tests and adds one ctest test per batch of test suites, which runs
# those suites' tests in one process, instead of one test, and so one process,
# per test. A sanitizer build spends most of a short test's time loading the
# program, starting its runtime and checking for leaks at its end: in one
# process per suite that was most of the test stage's CPU. A batch holds
# consecutive suites up to kBatchTests tests, so that the batches still keep
# every core busy; a suite of more tests makes a batch of its own.
#
# A batch is named by its suites joined with ":", as gtest's filter joins them
# ("Suite", "Prefix/Suite", "First:Second:Third"): `ctest -R Suite` finds the
# batch that holds a suite. The suites in kAloneSuites always run in a process
# of their own, so that a run can leave them out by name (scripts/tsan does).
#
# It takes the variables gtest_discover_tests passes with -D. A TIMEOUT in
# TEST_PROPERTIES bounds one test: a batch gets it once per test, up to
# kSuiteTimeoutCap seconds (or the single timeout where that is larger), so a
# hang still ends; the batch's cost, which orders a fresh run, grows with both.
cmake_minimum_required(VERSION 3.25)

set(kSuiteTimeoutCap 1800)
set(kBatchTests 24)
set(kAloneSuites MprisBusTest MprisControlsTest MprisShellTest NotifyCenterTest PortalHotKeyTest BluezChannelTest
                 BluezChannelAbsentTest)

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

# Consecutive suites, each batch up to kBatchTests tests. A program that runs
# on a display (its tests start through xvfb-run) keeps a process per suite:
# GTK and WebKit intern so many names that a few of their suites in one
# process outgrow GLib's first block of names, which GLib then drops for good
# and LeakSanitizer reports as a leak.
if(NOT "${TEST_EXECUTOR}" STREQUAL "")
  set(kBatchTests 0)
endif()
set(batches "")
set(batch "")
set(batch_count 0)
foreach(suite IN LISTS suites)
  set(count ${count_${suite}})
  math(EXPR joined "${batch_count} + ${count}")
  if(NOT batch STREQUAL "" AND (joined GREATER kBatchTests OR suite IN_LIST kAloneSuites OR batch IN_LIST kAloneSuites))
    list(APPEND batches "${batch}")
    set(batch "")
    set(batch_count 0)
  endif()
  if(batch STREQUAL "")
    set(batch "${suite}")
  else()
    string(APPEND batch ":${suite}")
  endif()
  math(EXPR batch_count "${batch_count} + ${count}")
  set(count_${batch} ${batch_count})
endforeach()
if(NOT batch STREQUAL "")
  list(APPEND batches "${batch}")
endif()

set(script "")
foreach(batch IN LISTS batches)
  quoted(name "${batch}")
  string(REPLACE ":" ".*:" filter "${batch}.*")
  set(command "")
  set(words ${TEST_EXECUTOR} "${TEST_EXECUTABLE}" "--gtest_filter=${filter}" ${TEST_EXTRA_ARGS})
  foreach(word IN LISTS words)
    quoted(word "${word}")
    string(APPEND command " ${word}")
  endforeach()
  string(APPEND script "add_test(${name}${command})\n")
  set(batch_properties WORKING_DIRECTORY "${TEST_WORKING_DIR}" ${properties})
  if(NOT single_timeout STREQUAL "")
    math(EXPR timeout "${single_timeout} * ${count_${batch}}")
    set(cap ${kSuiteTimeoutCap})
    if(single_timeout GREATER cap)
      set(cap ${single_timeout})
    endif()
    if(timeout GREATER cap)
      set(timeout ${cap})
    endif()
    list(APPEND batch_properties TIMEOUT ${timeout})
    # A fresh tree has no measured test times: ctest starts the tests of
    # highest cost first, and programs with long time-outs are the slow ones,
    # so a long batch of those does not start last and run alone.
    math(EXPR cost "${count_${batch}} * ${single_timeout} / 60")
    list(APPEND batch_properties COST ${cost})
  endif()
  set(words "")
  foreach(word IN LISTS batch_properties)
    quoted(word "${word}")
    string(APPEND words " ${word}")
  endforeach()
  string(APPEND script "set_tests_properties(${name} PROPERTIES${words})\n")
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
