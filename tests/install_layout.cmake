# Stages an install of the build in BUILD under /usr and checks that the
# program and the content land where the program looks for them, DATA_DIR:
# every catalog skin but the built-in one, and the six library tracks.
cmake_minimum_required(VERSION 3.20)
include(${SOURCE}/cmake/catalog.cmake)
read_catalog(${SOURCE}/assets/catalog.txt)
set(stage ${BUILD}/install-stage)
file(REMOVE_RECURSE ${stage})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${stage}
                        ${CMAKE_COMMAND} --install ${BUILD} --prefix /usr
                RESULT_VARIABLE failed OUTPUT_QUIET)
if(failed)
  message(FATAL_ERROR "install failed")
endif()
if(NOT EXISTS ${stage}/usr/bin/player-127-ferrovane)
  message(FATAL_ERROR "no program in /usr/bin")
endif()
file(GLOB skins ${stage}${DATA_DIR}/skins/*.jpg)
file(GLOB tracks ${stage}${DATA_DIR}/library/*.mp3)
list(LENGTH skins skin_count)
list(LENGTH tracks track_count)
if(NOT skin_count EQUAL SHIPPED_SKIN_COUNT OR NOT track_count EQUAL 6)
  message(FATAL_ERROR "installed ${skin_count} skins and ${track_count} tracks, not ${SHIPPED_SKIN_COUNT} and 6")
endif()
file(REMOVE_RECURSE ${stage})
