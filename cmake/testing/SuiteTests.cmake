# Read by CTest as it loads a test folder: one test per GoogleTest suite of a program, run as
# `<program> --gtest_filter=<suite>.*`. A suite's tests share one process: each test program
# is built to run whole (and a developer runs it so), and a process per test cost a sanitized
# start and exit (about 0.2 s of processor time) for every one of them.
#
# Set by the including file: tovra_program, tovra_name (the target), tovra_dir (the working
# folder), tovra_env (a list of VAR=value), tovra_timeout.
if(NOT EXISTS "${tovra_program}")
    add_test("${tovra_name}_NOT_BUILT" "${tovra_name}_NOT_BUILT")
    return()
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${tovra_env} "${tovra_program}"
                        --gtest_list_tests
                WORKING_DIRECTORY "${tovra_dir}"
                OUTPUT_VARIABLE listing
                ERROR_VARIABLE listing_errors
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    # A program that cannot list its tests is a failing test, not a missing one.
    add_test("${tovra_name}_LISTING" "${tovra_program}" --gtest_list_tests)
    set_tests_properties("${tovra_name}_LISTING" PROPERTIES ENVIRONMENT "${tovra_env}"
                         WORKING_DIRECTORY "${tovra_dir}")
    return()
endif()
# Parameter comments may hold list separators; only the suite lines matter here.
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
    # A suite's line starts at the first column and ends its name with a dot ("Suite." or
    # "Prefix/Suite.  # TypeParam = ..."); its tests follow indented.
    if(line MATCHES "^([A-Za-z0-9_/]+)\\.( .*)?$")
        set(suite "${CMAKE_MATCH_1}")
        add_test("${suite}" "${tovra_program}" "--gtest_filter=${suite}.*")
        set_tests_properties("${suite}" PROPERTIES
                             WORKING_DIRECTORY "${tovra_dir}"
                             ENVIRONMENT "${tovra_env}"
                             SKIP_RETURN_CODE 77
                             TIMEOUT ${tovra_timeout})
    endif()
endforeach()
