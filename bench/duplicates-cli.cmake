# tovra-duplicates: turning raw finder groups into ordered report groups, and the plan and
# preview files that a verification reads back.
if(TARGET TovraDuplicatesCli)
    tovra_add_bench(bench-duplicates-cli ${CMAKE_CURRENT_LIST_DIR}/DuplicatesCliBench.cpp)
    target_link_libraries(bench-duplicates-cli PRIVATE TovraDuplicatesCli)
endif()
