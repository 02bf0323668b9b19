# Extra wiring of the settings-file suites: the signing suite runs the
# signing tool and reads the base.ini that the build signed.
if(TARGET tst_signedsection AND TARGET vantor-signini)
  add_dependencies(tst_signedsection vantor-signini)
  target_compile_definitions(tst_signedsection PRIVATE VK_SIGNINI_TOOL="$<TARGET_FILE:vantor-signini>")
  if(TARGET vk_base_ini)
    add_dependencies(tst_signedsection vk_base_ini)
  endif()
endif()
