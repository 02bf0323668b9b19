# Fails when the program PROGRAM holds any of the player engine (its
# playlist items, its GStreamer wrapper, its cache) or needs a GStreamer
# library, directly or through another library. The linker drops unused
# shared libraries, so the engine's own symbols are what tell.
foreach(_v PROGRAM NM)
  if(NOT ${_v})
    message(FATAL_ERROR "${_v} is not set")
  endif()
endforeach()
if(NOT EXISTS "${PROGRAM}")
  message(FATAL_ERROR "no program to check: '${PROGRAM}'")
endif()

execute_process(COMMAND "${NM}" -C --defined-only "${PROGRAM}" RESULT_VARIABLE _rc OUTPUT_VARIABLE _syms
                ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${PROGRAM}: ${_err}")
endif()
if(NOT _syms MATCHES "Application::")
  message(FATAL_ERROR "nm listed no shell symbol in ${PROGRAM}; the check would prove nothing")
endif()
string(REGEX MATCHALL "(PlaylistItem|QGStreamer|PlayerCache)[A-Za-z]*::[A-Za-z_~]+" _engine "${_syms}")
if(_engine)
  list(REMOVE_DUPLICATES _engine)
  list(SUBLIST _engine 0 5 _some)
  message(FATAL_ERROR "${PROGRAM} holds the player engine: ${_some} ...")
endif()

execute_process(COMMAND ldd "${PROGRAM}" RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "ldd failed on ${PROGRAM}: ${_err}")
endif()
string(REGEX MATCHALL "libgst[^ \t\n]*" _gst "${_out}")
if(_gst)
  list(REMOVE_DUPLICATES _gst)
  message(FATAL_ERROR "${PROGRAM} needs GStreamer: ${_gst}")
endif()
message(STATUS "${PROGRAM}: no player engine, no GStreamer")
