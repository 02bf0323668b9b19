# The installed layout, as a Linux user expects it:
#   lib/vantorkiv/      VantorKiv, installer and the signed base.ini together
#                       (the client starts installer and reads base.ini from
#                       its own folder)
#   bin/VantorKiv       a relative symbolic link to lib/vantorkiv/VantorKiv;
#                       the program resolves its own folder through the link
#   share/vantorkiv/    skins, hint skins, the tutorial book
#   share/applications/vantorkiv.desktop, share/icons/hicolor/*/apps/,
#   share/polkit-1/actions/ (the installer's action)
include(GNUInstallDirs)

foreach(_prog VantorKiv installer)
  if(TARGET ${_prog})
    install(TARGETS ${_prog} RUNTIME DESTINATION ${VK_INSTALL_PROGDIR})
  endif()
endforeach()

if(TARGET VantorKiv)
  file(RELATIVE_PATH _vk_launch_target
    ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
    ${CMAKE_INSTALL_PREFIX}/${VK_INSTALL_PROGDIR}/VantorKiv)
  install(CODE "
    set(_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${_dir}\")
    file(REMOVE \"\${_dir}/VantorKiv\")
    message(STATUS \"Installing: \${_dir}/VantorKiv -> ${_vk_launch_target}\")
    file(CREATE_LINK \"${_vk_launch_target}\" \"\${_dir}/VantorKiv\" SYMBOLIC)
  ")
endif()
