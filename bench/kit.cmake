# TovraKit: the app's engine client end to end (process, pipe, line cutting, event decoding).
if(TARGET TovraKit)
    add_executable(bench-engine-decode ${CMAKE_CURRENT_LIST_DIR}/EngineDecodeBench.cpp)
    tovra_warnings(bench-engine-decode)
    target_link_libraries(bench-engine-decode PRIVATE TovraKit)
endif()

# The Clean store's intake of a large scan and a large detail list.
if(TARGET TovraKit)
    add_executable(bench-clean-store ${CMAKE_CURRENT_LIST_DIR}/CleanStoreBench.cpp)
    tovra_warnings(bench-clean-store)
    target_link_libraries(bench-clean-store PRIVATE TovraKit benchmark::benchmark)
endif()

# The Smart Scan store's intake of a recorded scan and its selection figures.
if(TARGET TovraKit)
    add_executable(bench-smartscan-store ${CMAKE_CURRENT_LIST_DIR}/SmartScanStoreBench.cpp)
    tovra_warnings(bench-smartscan-store)
    target_link_libraries(bench-smartscan-store PRIVATE TovraKit benchmark::benchmark)
endif()

# The Duplicates screen with 20,000 groups and with 1,000 photos.
if(TARGET TovraKit)
    tovra_add_bench(bench-duplicates-screen ${CMAKE_CURRENT_LIST_DIR}/DuplicatesScreenBench.cpp)
    target_link_libraries(bench-duplicates-screen PRIVATE TovraKit)
endif()

# The disk explorer with the real engine: overview and a large folder, until painted.
if(TARGET TovraKit)
    add_executable(bench-disk-explorer ${CMAKE_CURRENT_LIST_DIR}/DiskExplorerBench.cpp)
    tovra_warnings(bench-disk-explorer)
    target_link_libraries(bench-disk-explorer PRIVATE TovraKit)
endif()

# The disk explorer's store taking in a folder of 100,000 entries, with the screen's readings.
if(TARGET TovraKit)
    tovra_add_bench(bench-disk-store ${CMAKE_CURRENT_LIST_DIR}/DiskStoreBench.cpp)
    target_link_libraries(bench-disk-store PRIVATE TovraKit)
endif()

# Reading one status sample of the watch stream: from the text, and through a parsed document.
if(TARGET TovraKit)
    tovra_add_bench(bench-status-read ${CMAKE_CURRENT_LIST_DIR}/StatusReadBench.cpp)
    target_link_libraries(bench-status-read PRIVATE TovraKit nlohmann_json::nlohmann_json)
endif()
