# tovra_module(<target>
#     [SOURCES file...]      explicit sources, relative to the module folder
#     [FOLDERS dir...]       subfolders whose *.cpp and *.h are taken (recursively)
#     [PUBLIC lib...] [PRIVATE lib...]
#     [PROGRAM name]         also the program `name`: the folder's main.cpp over the library
#     [QT]                   AUTOMOC/AUTORCC for this target and its tests; tests run offscreen
#     [TEST_SOURCES file...] test support sources besides tests/*Test.cpp
#     [TEST_LIBS lib...]     extra libraries for the tests
#     [ALONE file...]        sources and tests kept out of the unity batches (see below)
#     [EXCLUDE dir...])      subfolders left out of FOLDERS (built into another target)
#
# One static library per module folder, with the repository root as include folder, the strict
# warnings, and one test program `<target>Tests` built from the folder's tests/*Test.cpp.
# Without SOURCES or FOLDERS the library takes every *.cpp beside the CMakeLists.txt. main.cpp is
# never part of the library: a folder whose only source it is makes the program `<target>` alone.
# Engine modules leave QT out, so moc never scans them.
#
# Unity builds: a module's sources are compiled a batch at a time, so the heavy headers (the
# standard library, nlohmann/json, Qt, gtest) are parsed and their templates compiled once a batch
# instead of once a file. Names private to a file (anonymous namespace, static) must therefore be
# unique within the module; a file whose private names clash with another's and cannot be renamed
# yet is listed under ALONE. TOVRA_UNITY_BUILD=OFF compiles file by file.
#
# Precompiled headers: Qt's most used headers for the Qt modules, nlohmann/json and the most used
# standard headers for the engine libraries of the dev build, the test framework for every test program (and
# nlohmann/json for those of the other modules). One header is built per kind and
# reused by every later target of that kind; the reuse needs the same compile flags and
# definitions, and clang refuses to build where they differ.

option(TOVRA_UNITY_BUILD "Compile each module's sources in batches" ON)
# Most of a batch's cost is the batch itself (the precompiled header read, the inline code and
# templates every batch compiles again), hardly the files in it: in batches of 32 instead of 8,
# SharedAppUI and its tests took half the processor time, the whole build three quarters (the
# largest batch needs 2.5 GB; see the compile job pool).
set(TOVRA_UNITY_BATCH 32 CACHE STRING "Sources a unity batch holds at most")

set(TOVRA_QT_PCH <QObject> <QString> <QStringList> <QWidget> <QPainter> <QEvent> <QVariant>
    <QAbstractButton> <QBoxLayout> <QtMath> <functional> <memory> <optional> <string> <vector>)
set(TOVRA_TEST_PCH <gtest/gtest.h> <gmock/gmock.h>)
set(TOVRA_ENGINE_PCH <nlohmann/json.hpp> <algorithm> <chrono> <filesystem> <functional> <map>
    <memory> <optional> <set> <string> <string_view> <unordered_map> <vector>)

# tovra_precompile(<target> <kind> header...): the first target of a kind builds the header, the
# later ones reuse it.
function(tovra_precompile target kind)
    get_property(donor GLOBAL PROPERTY TOVRA_PCH_${kind})
    if(donor)
        target_precompile_headers(${target} REUSE_FROM ${donor})
    else()
        target_precompile_headers(${target} PRIVATE ${ARGN})
        set_property(GLOBAL PROPERTY TOVRA_PCH_${kind} ${target})
    endif()
    if(CCACHE_PROGRAM)
        # ccache caches files built over a precompiled header only with this sloppiness, and
        # clang's only when the header carries no time stamp.
        set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER
                     env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
                     ${CCACHE_PROGRAM})
        if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
            target_compile_options(${target} PRIVATE -Xclang -fno-pch-timestamp)
        endif()
    endif()
endfunction()

function(tovra_module target)
    cmake_parse_arguments(ARG "QT" "PROGRAM"
                          "SOURCES;FOLDERS;PUBLIC;PRIVATE;TEST_SOURCES;TEST_LIBS;ALONE;EXCLUDE" ${ARGN})
    set(dir ${CMAKE_CURRENT_SOURCE_DIR})
    set(sources "")
    foreach(file IN LISTS ARG_SOURCES)
        list(APPEND sources ${dir}/${file})
    endforeach()
    foreach(folder IN LISTS ARG_FOLDERS)
        file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/${folder}/*.cpp ${dir}/${folder}/*.h)
        list(APPEND sources ${found})
    endforeach()
    if(NOT ARG_SOURCES AND NOT ARG_FOLDERS)
        file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
    endif()
    list(FILTER sources EXCLUDE REGEX "/tests/")
    foreach(folder IN LISTS ARG_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "^${dir}/(\\./)?${folder}/")
    endforeach()
    list(REMOVE_ITEM sources ${dir}/main.cpp)

    set(compiled ${sources})
    list(FILTER compiled INCLUDE REGEX "\\.cpp$")
    if(NOT compiled)
        add_executable(${target} ${dir}/main.cpp)
        target_link_libraries(${target} PRIVATE ${ARG_PUBLIC} ${ARG_PRIVATE})
        tovra_warnings(${target})
        return()
    endif()
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
    tovra_warnings(${target})
    set_target_properties(${target} PROPERTIES UNITY_BUILD ${TOVRA_UNITY_BUILD}
                                               UNITY_BUILD_BATCH_SIZE ${TOVRA_UNITY_BATCH})
    foreach(file IN LISTS ARG_ALONE)
        set_property(SOURCE ${dir}/${file} PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
    endforeach()
    if(ARG_QT)
        set_target_properties(${target} PROPERTIES AUTOMOC ON AUTORCC ON)
        tovra_precompile(${target} qt ${TOVRA_QT_PCH})
    endif()
    file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${dir})
    if(folder MATCHES "^(base|platform|engine)(/|$)" AND CMAKE_BUILD_TYPE STREQUAL "Debug"
       AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        # The dev build's engine libraries (the app's libraries that are not Qt modules still link
        # Qt, whose flags differ). Some libraries' flags bring -pthread (and so _REENTRANT); every
        # one takes it, so that they can all share one precompiled header.
        target_compile_options(${target} PRIVATE -pthread)
        tovra_precompile(${target} engine ${TOVRA_ENGINE_PCH})
    endif()
    if(ARG_PROGRAM)
        add_executable(${ARG_PROGRAM} ${dir}/main.cpp)
        target_link_libraries(${ARG_PROGRAM} PRIVATE ${target})
        tovra_warnings(${ARG_PROGRAM})
    endif()

    if(NOT TOVRA_TESTS)
        return()
    endif()
    file(GLOB tests CONFIGURE_DEPENDS ${dir}/tests/*Test.cpp)
    if(NOT tests)
        return()
    endif()
    set(test_sources ${tests})
    foreach(file IN LISTS ARG_TEST_SOURCES)
        list(APPEND test_sources ${dir}/${file})
    endforeach()
    set(qt "")
    if(ARG_QT)
        set(qt QT)
    endif()
    tovra_add_tests(${target}Tests SOURCES ${test_sources} LIBS ${target} ${ARG_TEST_LIBS} ${qt})
    set_target_properties(${target}Tests PROPERTIES UNITY_BUILD ${TOVRA_UNITY_BUILD}
                                                    UNITY_BUILD_BATCH_SIZE ${TOVRA_UNITY_BATCH})
    if(ARG_QT)
        set_target_properties(${target}Tests PROPERTIES AUTOMOC ON AUTORCC ON)
        # Qt Test defines each target's own build folder, so these cannot share their header.
        tovra_precompile(${target}Tests ${target}Tests ${TOVRA_TEST_PCH} ${TOVRA_QT_PCH})
    else()
        # Most engine test batches read or write JSON; its header costs 2-3 s a batch otherwise.
        tovra_precompile(${target}Tests tests ${TOVRA_TEST_PCH} <nlohmann/json.hpp>)
    endif()
endfunction()
