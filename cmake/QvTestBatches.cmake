# Run by ctest, before it runs anything, from the include file that
# qv_discover_tests writes for one test program and filter.
#
# Lists the program's tests and hands them to ctest a few to a process: the
# tests of one suite, in their listed order, up to QV_BATCH_SIZE at a time.
# Starting a test program costs more than most of its tests (a quarter of a
# second of CPU under AddressSanitizer, for a binary of a few hundred MB),
# and one process per test spent more of a sanitizer run on starting than
# on testing. A test that took a second or more in a recent run (the cost
# file ctest schedules by) runs alone under its own name, so the longest
# tests still spread over the cores and start first.
#
# Set by the include file:
#   QV_BATCH_EXE         the test program
#   QV_BATCH_FILTER      the GoogleTest filter that picks its tests
#   QV_BATCH_OUT         the file of add_test calls made here
#   QV_BATCH_COSTS       cost files ("name runs seconds" lines), ';'-separated
#   QV_BATCH_WORKDIR     the tests' working folder
#   QV_BATCH_ENVIRONMENT the tests' environment (a list)
#   QV_BATCH_LABELS, QV_BATCH_TIMEOUT, QV_BATCH_RUN_SERIAL   test properties
#   QV_BATCH_SIZE        tests at most in one process

# QV_TEST_BATCH_SIZE in ctest's environment overrides the size: 1 runs each
# test alone, which is how tools/ci/save-test-costs.sh finds a test that has
# grown long inside a batch.
if(DEFINED ENV{QV_TEST_BATCH_SIZE})
  set(QV_BATCH_SIZE "$ENV{QV_TEST_BATCH_SIZE}")
endif()
string(REGEX REPLACE "\\.cmake$" "-${QV_BATCH_SIZE}.cmake" QV_BATCH_OUT "${QV_BATCH_OUT}")

if(NOT EXISTS "${QV_BATCH_EXE}")
  add_test([==[${QV_BATCH_EXE}_NOT_BUILT]==] "${QV_BATCH_EXE}")
  return()
endif()

set(qv_batch_stale FALSE)
if(NOT EXISTS "${QV_BATCH_OUT}" OR "${QV_BATCH_EXE}" IS_NEWER_THAN "${QV_BATCH_OUT}"
   OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${QV_BATCH_OUT}")
  set(qv_batch_stale TRUE)
endif()
foreach(costs IN LISTS QV_BATCH_COSTS)
  if(EXISTS "${costs}" AND "${costs}" IS_NEWER_THAN "${QV_BATCH_OUT}")
    set(qv_batch_stale TRUE)
  endif()
endforeach()

if(qv_batch_stale)
  execute_process(
    COMMAND "${QV_BATCH_EXE}" --gtest_list_tests "--gtest_filter=${QV_BATCH_FILTER}"
    WORKING_DIRECTORY "${QV_BATCH_WORKDIR}"
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE listing_errors
    RESULT_VARIABLE listed
    TIMEOUT 300)
  if(NOT listed EQUAL 0)
    message(FATAL_ERROR "${QV_BATCH_EXE} could not list its tests (${listed}):\n${listing}${listing_errors}")
  endif()

  # The tests that ran a second or more, as "|name|" for a quick search.
  set(long_tests "|")
  foreach(costs IN LISTS QV_BATCH_COSTS)
    if(EXISTS "${costs}")
      file(STRINGS "${costs}" cost_lines)
      foreach(line IN LISTS cost_lines)
        if(line MATCHES "^([^ ]+) [0-9]+ ([0-9.]+)$")
          if(CMAKE_MATCH_2 GREATER_EQUAL 1.0)
            string(APPEND long_tests "${CMAKE_MATCH_1}|")
          endif()
        endif()
      endforeach()
    endif()
  endforeach()

  set(properties "WORKING_DIRECTORY [==[${QV_BATCH_WORKDIR}]==]")
  string(APPEND properties " ENVIRONMENT [==[${QV_BATCH_ENVIRONMENT};QV_TEST_SKIPPED_EXIT=77]==]")
  if(QV_BATCH_LABELS)
    string(APPEND properties " LABELS [==[${QV_BATCH_LABELS}]==]")
  endif()
  if(QV_BATCH_TIMEOUT)
    string(APPEND properties " TIMEOUT ${QV_BATCH_TIMEOUT}")
  endif()
  if(QV_BATCH_RUN_SERIAL)
    string(APPEND properties " RUN_SERIAL ${QV_BATCH_RUN_SERIAL}")
  endif()
  # A process whose every test skipped itself, and none failed, ends with
  # this code (tests/support/gtest_main.cpp): ctest shows it as skipped, as
  # it would each of those tests alone.
  string(APPEND properties " SKIP_RETURN_CODE 77")

  set(script "")
  set(suite "")
  set(batch "")
  set(batch_count 0)
  # One ctest test: a single test keeps its own name; a batch is named
  # after its first test and how many follow it.
  macro(qv_batch_flush)
    if(batch_count GREATER 0)
      list(GET batch 0 first)
      if(batch_count EQUAL 1)
        set(test_name "${first}")
      else()
        math(EXPR more "${batch_count} - 1")
        set(test_name "${first}_and_${more}_more")
      endif()
      string(REPLACE ";" ":" filter "${batch}")
      string(APPEND script "add_test([==[${test_name}]==] [==[${QV_BATCH_EXE}]==] [==[--gtest_filter=${filter}]==])\n")
      string(APPEND script "set_tests_properties([==[${test_name}]==] PROPERTIES ${properties})\n")
    endif()
    set(batch "")
    set(batch_count 0)
  endmacro()

  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    # Parameterised tests carry a comment ("  # GetParam() = ...").
    string(REGEX REPLACE " +#.*$" "" line "${line}")
    if(line MATCHES "^([^ ].*)\\.$")
      qv_batch_flush()
      set(suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  ([^ ]+)$" AND NOT suite STREQUAL "")
      set(test "${CMAKE_MATCH_1}")
      if(test MATCHES "^DISABLED_" OR suite MATCHES "(^|/)DISABLED_")
        continue()
      endif()
      set(full "${suite}.${test}")
      string(FIND "${long_tests}" "|${full}|" at)
      if(NOT at EQUAL -1)
        # Alone, under its own name.
        qv_batch_flush()
        list(APPEND batch "${full}")
        set(batch_count 1)
        qv_batch_flush()
      else()
        list(APPEND batch "${full}")
        math(EXPR batch_count "${batch_count} + 1")
        if(batch_count GREATER_EQUAL QV_BATCH_SIZE)
          qv_batch_flush()
        endif()
      endif()
    endif()
  endforeach()
  qv_batch_flush()
  file(WRITE "${QV_BATCH_OUT}" "${script}")
endif()

include("${QV_BATCH_OUT}")
