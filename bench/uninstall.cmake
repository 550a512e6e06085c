# The Uninstall screen over 500 apps: the list shown, and a keystroke in its search.
if(TARGET TovraKit)
    tovra_add_bench(bench-uninstall-list ${CMAKE_CURRENT_LIST_DIR}/UninstallListBench.cpp)
    target_link_libraries(bench-uninstall-list PRIVATE TovraKit)
endif()
