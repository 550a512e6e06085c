# The uninstaller's launcher reader over a hostile desktop entry.
if(TARGET TovraEngineRunner)
    tovra_add_bench(bench-launcher-read ${CMAKE_CURRENT_LIST_DIR}/LauncherReadBench.cpp)
    target_link_libraries(bench-launcher-read PRIVATE TovraEngineRunner)
endif()
