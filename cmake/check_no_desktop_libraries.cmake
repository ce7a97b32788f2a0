# cmake -DREADELF=... -DPROGRAMS=a;b;... [-DEXPECT_DESKTOP=ON] [-DLIBRARIES=regex]
#   -P check_no_desktop_libraries.cmake
# Fails when one of the programs names a desktop library (X11, Imlib2, xcb, GIO and GLib,
# libwayland-client) among the shared libraries it needs: the core modules and their tests reach
# the OS only through the platform interfaces, and the executable only through its desktop
# module, loaded when needed. With EXPECT_DESKTOP the other way round: fails unless each program
# names one, so that a test sees the check find them where they are by its exit code alone (the
# text of a failure is wrapped by CMake where the path is long). LIBRARIES names others instead,
# by a regular expression of their SONAMEs.
if(NOT DEFINED LIBRARIES)
  set(LIBRARIES "^lib(X11|Xrandr|X11-xcb|xcb|Imlib2|gio-|glib-|gobject-|wayland-client)")
endif()
foreach(program IN LISTS PROGRAMS)
  execute_process(COMMAND ${READELF} -d ${program} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${READELF} -d ${program} failed")
  endif()
  string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[([^]\n]*)\\]" needed "${dynamic}")
  set(names "")
  foreach(entry IN LISTS needed)
    string(REGEX REPLACE ".*\\[([^]]*)\\]$" "\\1" name "${entry}")
    list(APPEND names ${name})
  endforeach()
  if(NOT names)
    message(FATAL_ERROR "${program} needs no shared library at all: not a dynamic program?")
  endif()
  set(desktop "")
  foreach(name IN LISTS names)
    if(name MATCHES "${LIBRARIES}")
      list(APPEND desktop ${name})
    endif()
  endforeach()
  get_filename_component(shown ${program} NAME)
  if(EXPECT_DESKTOP)
    if(NOT desktop)
      message(FATAL_ERROR "${program} links no desktop library: ${names}")
    endif()
    message(STATUS "${shown} links ${desktop}")
  elseif(desktop)
    message(FATAL_ERROR "${program} links ${desktop}")
  else()
    message(STATUS "${shown}: ${names}")
  endif()
endforeach()
