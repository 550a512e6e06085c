include(GoogleTest)

# tovra_add_tests(<name> SOURCES ... LIBS ... [QT])
# One GoogleTest executable per module, registered with CTest test by test.
function(tovra_add_tests name)
    cmake_parse_arguments(ARG "QT" "" "SOURCES;LIBS" ${ARGN})
    if(NOT TOVRA_TESTS)
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    tovra_warnings(${name})
    # Some libraries' flags bring -pthread (and so _REENTRANT); every test program takes it, so
    # that they can all share one precompiled test framework.
    target_compile_options(${name} PRIVATE -pthread)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
    set(props "")
    if(ARG_QT)
        list(APPEND props ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endif()
    gtest_discover_tests(${name}
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
        DISCOVERY_MODE PRE_TEST
        PROPERTIES ${props} TIMEOUT 300)
endfunction()
