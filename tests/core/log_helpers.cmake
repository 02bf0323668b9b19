# Child program of the log suite: a fatal message must end the process that
# raises it, so the suite checks it in a process of its own.
add_executable(vk_log_helper ${CMAKE_CURRENT_SOURCE_DIR}/log_helper.cpp)
target_link_libraries(vk_log_helper PRIVATE vkcore)
# Exported symbols let the call stack name the functions.
set_target_properties(vk_log_helper PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
  ENABLE_EXPORTS ON)
if(TARGET tst_log)
  add_dependencies(tst_log vk_log_helper)
  target_compile_definitions(tst_log PRIVATE VK_LOG_HELPER="$<TARGET_FILE:vk_log_helper>")
endif()

# The icon suite runs under a QApplication so that missing icon modes come
# from the application style, as in the program (the library itself stays
# free of QtWidgets).
if(TARGET tst_itools_multiicon)
  target_link_libraries(tst_itools_multiicon PRIVATE Qt5::Widgets)
endif()
