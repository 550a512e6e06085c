# The stage's backdrop and glass panels: main-thread CPU time of their frames at 1280 × 800.
if(TARGET SharedAppUI)
    tovra_add_bench(bench-stage-backdrop ${CMAKE_CURRENT_LIST_DIR}/StageBackdropBench.cpp)
    target_link_libraries(bench-stage-backdrop PRIVATE SharedAppUI)
endif()
