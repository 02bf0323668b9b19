# vk_library(NAME <target> [QT <components>] [LIBS <libs>] [PRIVATE_LIBS <libs>])
# One static library per source folder: every .cpp/.h in the folder (not its
# subfolders) belongs to it, so adding a file needs no CMake edit.
# PRIVATE_LIBS: libraries none of the folder's headers include (third-party
# ones, mostly): their users link them but do not see their headers.
function(vk_library)
  cmake_parse_arguments(A "" "NAME" "QT;LIBS;PRIVATE_LIBS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
    ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc ${CMAKE_CURRENT_SOURCE_DIR}/*.ui)
  add_library(${A_NAME} STATIC ${_src})
  target_include_directories(${A_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(c IN LISTS A_QT)
    target_link_libraries(${A_NAME} PUBLIC Qt5::${c})
  endforeach()
  target_link_libraries(${A_NAME} PUBLIC ${A_LIBS})
  if(A_PRIVATE_LIBS)
    target_link_libraries(${A_NAME} PRIVATE ${A_PRIVATE_LIBS})
  endif()
endfunction()

# A suite that skips a case fails: a skip hides a case that never ran behind a
# suite that reports Passed. A case that needs an X display belongs in a
# suite labelled x11, which the test command runs under Xvfb; cases that need
# administrator rights count on the test command running as root, as the
# README has it.
set(VK_TEST_SKIP_FAILS "SKIP   : ")

# vk_test_folder(LIBS <libs>)
# Every tst_*.cpp in the current folder becomes one QtTest executable and one
# CTest test. A file chooses its labels with a line "// vk-test-labels: a b"
# (default: unit) and may name extra sources with "// vk-test-sources: x.cpp".
function(vk_test_folder)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  foreach(t IN LISTS _tests)
    get_filename_component(_name ${t} NAME_WE)
    file(STRINGS ${t} _lab REGEX "^// vk-test-labels:")
    file(STRINGS ${t} _extra REGEX "^// vk-test-sources:")
    set(_labels unit)
    if(_lab)
      string(REGEX REPLACE "^// vk-test-labels:[ ]*" "" _lab "${_lab}")
      separate_arguments(_labels UNIX_COMMAND "${_lab}")
    endif()
    set(_more)
    if(_extra)
      string(REGEX REPLACE "^// vk-test-sources:[ ]*" "" _extra "${_extra}")
      separate_arguments(_extra UNIX_COMMAND "${_extra}")
      foreach(e IN LISTS _extra)
        list(APPEND _more ${CMAKE_CURRENT_SOURCE_DIR}/${e})
      endforeach()
    endif()
    add_executable(${_name} ${t} ${_more})
    set_target_properties(${_name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_link_libraries(${_name} PRIVATE Qt5::Test ${A_LIBS})
    # The suites drive the optimised libraries; their own code gains nothing
    # from the full optimisation, which costs a third of their compile time.
    target_compile_options(${_name} PRIVATE $<$<CONFIG:Release>:-O1>)
    target_compile_definitions(${_name} PRIVATE
      VK_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VK_BINARY_DIR="${CMAKE_BINARY_DIR}"
      VK_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
    add_test(NAME ${_name} COMMAND ${_name})
    set_tests_properties(${_name} PROPERTIES LABELS "${_labels}" TIMEOUT ${VK_TEST_TIMEOUT}
                         FAIL_REGULAR_EXPRESSION "${VK_TEST_SKIP_FAILS}")
  endforeach()
endfunction()

# vk_compositing_suite(<suite>)
# The suite starts and ends a compositing manager (xcompmgr, whose path it
# gets as VK_XCOMPMGR) on the suite's own X display. It runs alone there: the
# compositor it starts would blend the windows of another suite's pictures of
# the screen. Without xcompmgr it is not built and not run.
function(vk_compositing_suite suite)
  find_program(VK_XCOMPMGR xcompmgr)
  if(VK_XCOMPMGR)
    target_compile_definitions(${suite} PRIVATE VK_XCOMPMGR="${VK_XCOMPMGR}")
    set_tests_properties(${suite} PROPERTIES RUN_SERIAL TRUE)
  else()
    message(STATUS "xcompmgr not found: ${suite} is not run (install xcompmgr)")
    set_target_properties(${suite} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    set_tests_properties(${suite} PROPERTIES DISABLED TRUE)
  endif()
endfunction()
