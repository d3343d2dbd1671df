# Lists the test functions of a Qt Test executable and writes one ctest test for each, so that
# every function passes or fails on its own (run after each build of the executable).
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(COMMAND "${TEST_EXECUTABLE}" -functions
                OUTPUT_VARIABLE listing RESULT_VARIABLE result TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} -functions failed: ${result}")
endif()
string(REGEX MATCHALL "[A-Za-z_0-9]+\\(\\)" functions "${listing}")
set(content "")
foreach(function IN LISTS functions)
  string(REPLACE "()" "" name "${function}")
  string(APPEND content
    "add_test([=[${PREFIX}.${name}]=] [=[${TEST_EXECUTABLE}]=] [=[${name}]=])\n"
    "set_tests_properties([=[${PREFIX}.${name}]=] PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT 120)\n")
endforeach()
file(WRITE "${CTEST_FILE}" "${content}")
