# tovra-app's start-up against desktop peers, measured on a real X display (bench/app-start.sh).
pkg_check_modules(XCB IMPORTED_TARGET xcb)
if(TARGET tovra-app AND XCB_FOUND)
    add_executable(bench-app-start ${CMAKE_CURRENT_LIST_DIR}/AppStartBench.cpp)
    tovra_warnings(bench-app-start)
    target_link_libraries(bench-app-start PRIVATE PkgConfig::XCB)
endif()
