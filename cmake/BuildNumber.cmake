# Writes the build number of the checkout (the count of commits up to HEAD) as a C++ header, run
# at every build: the header changes, and what includes it is compiled again, only when the
# number does. Without git (a tarball) the number is left empty and the app shows a dash.
#   cmake -DSOURCE_DIR=<checkout> -DOUTPUT=<header> -P BuildNumber.cmake
set(number "")
find_program(git_program git)
if(git_program)
    execute_process(COMMAND ${git_program} rev-list --count HEAD WORKING_DIRECTORY ${SOURCE_DIR}
                    OUTPUT_VARIABLE number OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE status ERROR_QUIET)
    if(NOT status EQUAL 0)
        set(number "")
    endif()
endif()
set(text "#pragma once\n// Written at build time by cmake/BuildNumber.cmake.\n#define TOVRA_BUILD \"${number}\"\n")
if(EXISTS ${OUTPUT})
    file(READ ${OUTPUT} old)
endif()
if(NOT "${old}" STREQUAL "${text}")
    file(WRITE ${OUTPUT} "${text}")
endif()
