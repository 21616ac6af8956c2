# The platform-free part of the GTK shell (event queue, page paths). Included
# by the shell's own CMakeLists and by its tests, so that the tests also build
# (and run under the sanitizers) where the application is not built.
if(NOT TARGET talvane_shell_logic)
  add_library(talvane_shell_logic STATIC
    ${CMAKE_CURRENT_LIST_DIR}/event_queue.cpp
    ${CMAKE_CURRENT_LIST_DIR}/page_paths.cpp)
  target_include_directories(talvane_shell_logic PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(talvane_shell_logic
    PUBLIC talvane_core nlohmann_json::nlohmann_json Threads::Threads
    PRIVATE talvane_warnings)
endif()
