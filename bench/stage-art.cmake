# The Smart Scan and Uninstall stage pictures: CPU time to draw one frame at 1280 × 800.
if(TARGET SharedAppUI)
    tovra_add_bench(bench-stage-art ${CMAKE_CURRENT_LIST_DIR}/StageArtBench.cpp)
    target_link_libraries(bench-stage-art PRIVATE SharedAppUI)
endif()
