# The store client's batch lookups against a loopback catalog that answers in 100 ms.
if(TARGET TovraStoreCore)
    pkg_check_modules(TOVRA_BENCH_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
    tovra_add_bench(bench-store-lookups ${CMAKE_CURRENT_LIST_DIR}/StoreLookupsBench.cpp)
    target_link_libraries(bench-store-lookups PRIVATE TovraStoreCore PkgConfig::TOVRA_BENCH_HTTPLIB)
endif()
