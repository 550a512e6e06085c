# tovra-sensors: building a machine's sensor list from a large simulated controller.
if(TARGET TovraSensors)
    tovra_add_bench(bench-sensors ${CMAKE_CURRENT_LIST_DIR}/SensorsBench.cpp)
    target_link_libraries(bench-sensors PRIVATE TovraSensors nlohmann_json::nlohmann_json)
endif()
