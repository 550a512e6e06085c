# The platform layer: reading files' extent maps a folder at a time.
if(TARGET TovraPlatform)
    tovra_add_bench(bench-extent-maps ExtentMapsBench.cpp)
    target_link_libraries(bench-extent-maps PRIVATE TovraPlatform)
endif()
