# The updates model: reading a large app feed, and a read-only check of the Debian reading
# against apt's own answer on this machine (updates-debian.sh).
if(TARGET TovraUpdatesCore)
    tovra_add_bench(bench-updates-feed UpdatesFeedBench.cpp)
    target_link_libraries(bench-updates-feed PRIVATE TovraUpdatesCore)
endif()
if(TARGET TovraUpdatesCore AND TARGET TovraEngineRunner)
    add_executable(updates-debian-check UpdatesDebianCheck.cpp)
    tovra_warnings(updates-debian-check)
    target_link_libraries(updates-debian-check PRIVATE TovraUpdatesCore TovraEngineRunner)
endif()
# The Updates screen with 500 rows: the list shown after a check, a filter chip pressed.
if(TARGET TovraKit)
    tovra_add_bench(bench-updates-screen ${CMAKE_CURRENT_LIST_DIR}/UpdatesScreenBench.cpp)
    target_link_libraries(bench-updates-screen PRIVATE TovraKit)
endif()
