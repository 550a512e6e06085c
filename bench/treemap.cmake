# SharedAppUI: treemap layout of a disk-sized tree, the cache, and one offscreen paint.
if(TARGET SharedAppUI)
    add_executable(bench-treemap ${CMAKE_CURRENT_LIST_DIR}/TreemapBench.cpp)
    tovra_warnings(bench-treemap)
    target_link_libraries(bench-treemap PRIVATE SharedAppUI benchmark::benchmark)
endif()
