# Registers a GoogleTest program's tests with ctest one suite at a time: <prefix><Suite>, running
# the program with --gtest_filter=<Suite>.*. Run by ctest (a TEST_INCLUDE_FILES script of the
# folder) each time it starts: the program's list is read again once the program is newer than the
# list kept beside it. One process a suite rather than one a test: most of a test process's time
# under the sanitizers is starting it (loading the libraries, the first QML engine, fonts), which a
# suite's tests now share; suites still run apart and at once.
#
# Set by the include file larkspan_add_tests writes: PROGRAM, PREFIX, WORKDIR, KEPT (the list's
# file), PROPS (the tests' properties, a list) and TIMEOUT_EACH (seconds per test of a suite).
if(NOT EXISTS "${PROGRAM}")
  add_test("${PREFIX}NOT_BUILT" "${PROGRAM}")
  return()
endif()
if(NOT EXISTS "${KEPT}" OR "${PROGRAM}" IS_NEWER_THAN "${KEPT}")
  execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
    WORKING_DIRECTORY "${WORKDIR}" OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 60)
  if(NOT status EQUAL 0)
    add_test("${PREFIX}LISTING_FAILED" "${PROGRAM}" --gtest_list_tests)
    return()
  endif()
  file(WRITE "${KEPT}" "${listing}")
else()
  file(READ "${KEPT}" listing)
endif()
# A suite's line is its name and a dot (a typed or parameterised one with a comment after it); a
# test's line is indented.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
set(suites "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
    set(suite "${CMAKE_MATCH_1}")
    if(NOT suite MATCHES "^DISABLED_|/DISABLED_")
      list(APPEND suites "${suite}")
      set(count_${suite} 0)
    endif()
  elseif(line MATCHES "^  ([^ #]+)" AND DEFINED count_${suite})
    if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
      math(EXPR count_${suite} "${count_${suite}} + 1")
    endif()
  endif()
endforeach()
foreach(suite IN LISTS suites)
  if(count_${suite} EQUAL 0)
    continue()
  endif()
  set(name "${PREFIX}${suite}")
  add_test("${name}" "${PROGRAM}" "--gtest_filter=${suite}.*")
  math(EXPR timeout "${TIMEOUT_EACH} + ${TIMEOUT_EACH} * (${count_${suite}} - 1) / 4")
  set_tests_properties("${name}" PROPERTIES WORKING_DIRECTORY "${WORKDIR}" SKIP_RETURN_CODE 77
    TIMEOUT ${timeout} ${PROPS})
endforeach()
