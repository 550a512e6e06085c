# SharedAppUI lists: the file table with 100,000 rows (building, sorting, handing them over) and
# one full scroll through them offscreen.
if(TARGET SharedAppUI)
    tovra_add_bench(bench-ui-lists ${CMAKE_CURRENT_LIST_DIR}/UiListsBench.cpp)
    target_link_libraries(bench-ui-lists PRIVATE SharedAppUI)
endif()
