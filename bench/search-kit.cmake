# The search kit at a million items: selection moves, and the lazy list and grid scrolled and
# resized offscreen (frame time and resident memory).
if(TARGET SharedAppUI)
    tovra_add_bench(bench-search-kit ${CMAKE_CURRENT_LIST_DIR}/SearchKitBench.cpp)
    target_link_libraries(bench-search-kit PRIVATE SharedAppUI)
endif()
