# Builds every picture and sound of the game from our own sources into ${REVERSI_ASSET_DIR}.
# Pictures: each assets/src/<name>.svg is rendered to <name>.png at the pixel size written in the
# SVG itself. Sounds: tools/assets/make-sounds.sh synthesises them with sox. Each output has its
# own custom command, so a rebuild only redoes what a changed source feeds.
find_program(REVERSI_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(REVERSI_SOX sox REQUIRED)
find_program(REVERSI_BASH bash REQUIRED)

set(REVERSI_ASSET_SRC ${CMAKE_SOURCE_DIR}/assets)
file(MAKE_DIRECTORY ${REVERSI_ASSET_DIR})

file(GLOB REVERSI_SVG_SOURCES CONFIGURE_DEPENDS ${REVERSI_ASSET_SRC}/src/*.svg)
set(REVERSI_ASSET_OUTPUTS)
foreach(svg IN LISTS REVERSI_SVG_SOURCES)
  get_filename_component(asset_name ${svg} NAME_WE)
  set(png ${REVERSI_ASSET_DIR}/${asset_name}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${REVERSI_RSVG_CONVERT} --format=png --output=${png} ${svg}
    DEPENDS ${svg}
    COMMENT "Rendering picture ${asset_name}"
    VERBATIM)
  list(APPEND REVERSI_ASSET_OUTPUTS ${png})
endforeach()

# The sizes table travels with the pictures so tests and tools read it from the asset folder.
add_custom_command(
  OUTPUT ${REVERSI_ASSET_DIR}/manifest.json
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${REVERSI_ASSET_SRC}/manifest.json
          ${REVERSI_ASSET_DIR}/manifest.json
  DEPENDS ${REVERSI_ASSET_SRC}/manifest.json
  VERBATIM)
list(APPEND REVERSI_ASSET_OUTPUTS ${REVERSI_ASSET_DIR}/manifest.json)

set(REVERSI_SOUNDS se_turn se_result bgm_main)
set(REVERSI_SOUND_OUTPUTS)
foreach(snd IN LISTS REVERSI_SOUNDS)
  set(wav ${REVERSI_ASSET_DIR}/${snd}.wav)
  add_custom_command(
    OUTPUT ${wav}
    COMMAND ${REVERSI_BASH} ${CMAKE_SOURCE_DIR}/tools/assets/make-sounds.sh ${snd} ${wav}
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/assets/make-sounds.sh
    COMMENT "Synthesising sound ${snd}"
    VERBATIM)
  list(APPEND REVERSI_ASSET_OUTPUTS ${wav})
endforeach()

add_custom_target(assets ALL DEPENDS ${REVERSI_ASSET_OUTPUTS})
