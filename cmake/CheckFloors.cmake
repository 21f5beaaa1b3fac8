# Holds the tree to what it shows (run by CTest as Layout.EngineFloors):
#   - no file under src/engine or src/headless includes an SDL, libcurl or X11 header (the
#     browser build compiles both folders, and another platform must be able to);
#   - the engine and headless libraries link none of them;
#   - the engine declares no recording, scripted, silent, unavailable or desktop service
#     (a class named Recording*, Scripted*, Silent*, Unavailable* or Desktop*) and the
#     headless floor no desktop one: each mode's services sit with the mode that builds
#     them, and the engine keeps only their interfaces;
#   - neither folder starts programs (xdg-open, posix_spawn): that is the desktop's.
# The compiler enforces part of this already (SDL's headers are not on the engine's include
# path), but libcurl's and X11's headers sit in the system's own include folder, and a
# static library links nothing by itself, so only this check catches those.
#
#   cmake -DSOURCE_DIR=... -DENGINE_LINKS=... -DHEADLESS_LINKS=... -P CheckFloors.cmake
set(forbidden_include "^[ \t]*#[ \t]*include[ \t]*[<\"](SDL[^>\"]*|curl/[^>\"]*|X11/[^>\"]*)[>\"]")
set(forbidden_link "SDL|curl|CURL|X11|xcb")
set(engine_classes "Recording|Scripted|Silent|Unavailable|Desktop")
set(headless_classes "Desktop")
# Code, not comments: the program's name as a string, the spawn calls, their header.
set(forbidden_spawn "\"xdg-open\"|^[^/]*posix_spawn|^[ \t]*#[ \t]*include[ \t]*<spawn\\.h>")
set(faults "")
foreach(folder engine headless)
  file(GLOB_RECURSE files "${SOURCE_DIR}/src/${folder}/*")
  foreach(f IN LISTS files)
    file(STRINGS "${f}" lines REGEX "${forbidden_include}")
    foreach(line IN LISTS lines)
      file(RELATIVE_PATH rel "${SOURCE_DIR}" "${f}")
      string(APPEND faults "${rel} includes a desktop header: ${line}\n")
    endforeach()
    set(class_rule "^[ \t]*(class|struct)[ \t]+(${${folder}_classes})[A-Za-z0-9_]*([^A-Za-z0-9_]|$)")
    file(STRINGS "${f}" lines REGEX "${class_rule}")
    foreach(line IN LISTS lines)
      file(RELATIVE_PATH rel "${SOURCE_DIR}" "${f}")
      string(APPEND faults "${rel} declares a service of one mode: ${line}\n")
    endforeach()
    file(STRINGS "${f}" lines REGEX "${forbidden_spawn}")
    foreach(line IN LISTS lines)
      file(RELATIVE_PATH rel "${SOURCE_DIR}" "${f}")
      string(APPEND faults "${rel} starts a program: ${line}\n")
    endforeach()
  endforeach()
endforeach()
foreach(target engine headless)
  string(TOUPPER "${target}" upper)
  foreach(lib IN LISTS ${upper}_LINKS)
    if(lib MATCHES "${forbidden_link}")
      string(APPEND faults "the ${target} library links ${lib}\n")
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "The engine floor reaches into the desktop:\n${faults}")
endif()
message(STATUS "src/engine and src/headless: no SDL, libcurl or X11; no service of one mode in the engine, no desktop one in headless")
