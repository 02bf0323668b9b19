cmake_minimum_required(VERSION 3.16)
# Configures project/ once per case and checks the outcome: "down" must
# configure, every other case must fail and name the libraries involved.
set(_cases
  "down|"
  "up|vkmid \\(floor mid\\) links vktop \\(floor top\\), which is not beneath it"
  "sideways|vkside \\(floor side\\) links vkmid \\(floor mid\\), which is not beneath it"
  "private|vkbase \\(floor base\\) links vkside \\(floor side\\), which is not beneath it"
  "sealed|vkmoda \\(floor mods\\) links vkmodb \\(floor mods\\), a library of its own sealed floor.*vkmodb \\(floor mods\\) links vkmoda \\(floor mods\\), a library of its own sealed floor"
  "unplaced|vkstray \\(.*\\) has no floor"
  "stale|vkgone has a floor but no folder defines it")
set(_failed)
foreach(_c IN LISTS _cases)
  string(REPLACE "|" ";" _c "${_c}")
  list(GET _c 0 _case)
  list(GET _c 1 _expect)
  set(_dir ${VK_WORK}/${_case})
  file(REMOVE_RECURSE ${_dir})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${VK_PROJECT} -B ${_dir} -G ${VK_GENERATOR}
            -DCMAKE_CXX_COMPILER=${VK_CXX} -DVK_SOURCE_DIR=${VK_SOURCE_DIR} -DVK_LAYER_CASE=${_case}
    RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
  if(_expect STREQUAL "")
    if(NOT _rc EQUAL 0)
      list(APPEND _failed "${_case}: should configure, failed:\n${_out}")
    endif()
  elseif(_rc EQUAL 0)
    list(APPEND _failed "${_case}: should fail, configured")
  else()
    # The message may be wrapped: compare on one line.
    string(REGEX REPLACE "[ \n]+" " " _flat "${_out}")
    if(NOT _flat MATCHES "${_expect}")
      list(APPEND _failed "${_case}: failed without naming both (${_expect}):\n${_out}")
    else()
      message(STATUS "${_case}: refused as expected")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE ${VK_WORK})
if(_failed)
  list(JOIN _failed "\n" _text)
  message(FATAL_ERROR "${_text}")
endif()
