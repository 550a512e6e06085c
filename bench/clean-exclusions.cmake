# tovra-engine's clean apply: looking recorded entries up in the user's exclusions.
if(TARGET TovraEngineRunner)
    tovra_add_bench(bench-clean-exclusions ${CMAKE_CURRENT_LIST_DIR}/CleanExclusionsBench.cpp)
    target_link_libraries(bench-clean-exclusions PRIVATE TovraEngineRunner)
endif()
