# The platform-free part of the GTK shell (event queue, page paths), without
# any toolkit: built with the other layers, so that its tests and the fuzz
# targets also build (and run under the sanitizers) without the application.
add_library(talvane_shell_logic STATIC
  ${CMAKE_CURRENT_LIST_DIR}/event_queue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_paths.cpp)
target_include_directories(talvane_shell_logic PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(talvane_shell_logic
  PUBLIC talvane_core Threads::Threads
  PRIVATE talvane_warnings)
