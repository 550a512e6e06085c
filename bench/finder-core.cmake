# Finder core: the directory walk over a generated 1,000,000-file tree, against find(1).
if(TARGET TovraFinderCore)
    tovra_add_bench(bench-finder-walk FinderWalkBench.cpp)
    target_link_libraries(bench-finder-walk PRIVATE TovraFinderCore)
    target_compile_definitions(bench-finder-walk PRIVATE
        TOVRA_FINDER_BENCH_DIR="${CMAKE_BINARY_DIR}/bench-data")
endif()
