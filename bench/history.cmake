# The History store and the status feed: reading 10,000 runs, and a long status watch.
if(TARGET TovraKit)
    tovra_add_bench(bench-history ${CMAKE_CURRENT_LIST_DIR}/HistoryBench.cpp)
    target_link_libraries(bench-history PRIVATE TovraKit)
    add_executable(bench-status-watch ${CMAKE_CURRENT_LIST_DIR}/StatusWatchBench.cpp)
    tovra_warnings(bench-status-watch)
    target_link_libraries(bench-status-watch PRIVATE TovraKit)
endif()
