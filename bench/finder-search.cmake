# The finder's duplicate and look-alike image searches (bench/finder-search.sh compares them with
# jdupes, rdfind, rmlint and findimagedupes).
if(TARGET TovraFinderCore)
    tovra_add_bench(bench-finder-search DuplicatesSearchBench.cpp)
    pkg_check_modules(TOVRA_BENCH_TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
    target_link_libraries(bench-finder-search PRIVATE TovraFinderCore PkgConfig::TOVRA_BENCH_TURBOJPEG)
    # The look-alike search decodes in these processes, beside the program.
    add_dependencies(bench-finder-search tovra-image-decoder)
endif()
