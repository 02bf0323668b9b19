# vk_skin(NAME <name> SOURCE <folder> [KIND app|hint] [OUTPUT_DIR <dir>] [NO_INSTALL])
# Turns a skin folder into one binary resource file at build time:
# "<name>.skin" for application skins, "<name>.hintskin" for hint skins. The
# folder holds the text parts (descr.ini, style sheets, definition files,
# forms) and "pictures.txt", from which vantor-skingen draws every picture.
# The result lands in the runnable tree (share/vantorkiv/skins/<kind>/) or in
# OUTPUT_DIR, and is installed beside the program unless NO_INSTALL.
# The target vk_skin_<kind>_<name> builds it.
include(GNUInstallDirs)
function(vk_skin)
  cmake_parse_arguments(A "NO_INSTALL" "NAME;SOURCE;KIND;OUTPUT_DIR" "" ${ARGN})
  if(NOT A_KIND)
    set(A_KIND app)
  endif()
  if(A_KIND STREQUAL "hint")
    set(_ext hintskin)
  else()
    set(_ext skin)
  endif()
  if(NOT A_OUTPUT_DIR)
    set(A_OUTPUT_DIR ${VK_SHARE_DIR}/skins/${A_KIND})
  endif()
  get_filename_component(_src ${A_SOURCE} ABSOLUTE)
  file(GLOB_RECURSE _inputs CONFIGURE_DEPENDS ${_src}/*)
  get_target_property(_rcc Qt5::rcc IMPORTED_LOCATION)
  set(_stage ${CMAKE_CURRENT_BINARY_DIR}/skin-stage/${A_KIND}-${A_NAME})
  set(_out ${A_OUTPUT_DIR}/${A_NAME}.${_ext})
  # Packed under a temporary name first: a failed step leaves no half file.
  add_custom_command(
    OUTPUT ${_out}
    COMMAND $<TARGET_FILE:vantor-skingen> ${_src} ${_stage}/files ${_stage}/skin.qrc
    COMMAND ${CMAKE_COMMAND} -E make_directory ${A_OUTPUT_DIR}
    COMMAND ${_rcc} --binary -o ${_out}.part ${_stage}/skin.qrc
    COMMAND ${CMAKE_COMMAND} -E rename ${_out}.part ${_out}
    DEPENDS ${_inputs} vantor-skingen
    COMMENT "Building skin ${A_NAME}.${_ext}"
    VERBATIM)
  add_custom_target(vk_skin_${A_KIND}_${A_NAME} ALL DEPENDS ${_out})
  if(NOT A_NO_INSTALL)
    install(FILES ${_out} DESTINATION ${CMAKE_INSTALL_DATADIR}/vantorkiv/skins/${A_KIND})
  endif()
endfunction()
