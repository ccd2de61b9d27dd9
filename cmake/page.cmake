# Joins the player page into one document and fills in its build-time values:
#   join_page(DOCUMENT OUTPUT)
# DOCUMENT (assets/player.html) holds the document and its markup; each line
#   <!--#include file="PATH"-->
# in it is replaced by the whole file PATH, relative to the document's folder.
# The sources stand in the page in the order of those lines: the palettes and
# theme decorations, the base styles, the skin overlay styles, the player
# script, the tag reader, the skin script. A feature of its own (its script,
# its styles) joins as one more include line: its script after the tag
# reader, its styles after the skin overlay styles (the main stylesheet ends
# with the narrow-screen rule, and the skin script must stay the last).
# Then every @NAME@ is replaced by the CMake variable NAME: the catalog's
# (cmake/catalog.cmake), the mirror's and OVERLAY_LOOK below. An include of a
# missing file, or a name with no value, stops the configuration.

# The look of the boxes laid over the page (the skin picker, the list of
# keys, the notice of skipped files), written once for the skin overlay
# styles and the script that makes the other boxes.
set(OVERLAY_LOOK "background:rgba(10,12,16,.88);color:#fff;border:1px solid rgba(255,255,255,.35);border-radius:10px;padding:8px 10px;font:13px system-ui,sans-serif;box-shadow:0 4px 18px rgba(0,0,0,.5)")

function(join_page document output)
  get_filename_component(dir "${document}" DIRECTORY)
  file(READ "${document}" page)
  set(sources "${document}")
  set(include_line "<!--#include file=\"([^\"]+)\"-->\n")
  string(REGEX MATCHALL "${include_line}" lines "${page}")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "${include_line}" "\\1" name "${line}")
    if(NOT EXISTS "${dir}/${name}")
      message(FATAL_ERROR "${document}: no file ${name} to include")
    endif()
    file(READ "${dir}/${name}" text)
    string(REPLACE "${line}" "${text}" page "${page}")
    list(APPEND sources "${dir}/${name}")
  endforeach()
  # The same rule as string(CONFIGURE) has for a name.
  string(REGEX MATCHALL "@[A-Za-z_0-9/.+-]+@" tokens "${page}")
  list(REMOVE_DUPLICATES tokens)
  foreach(token IN LISTS tokens)
    string(REGEX REPLACE "^@(.*)@$" "\\1" name "${token}")
    if(NOT DEFINED ${name})
      message(FATAL_ERROR "${document}: ${token} has no value")
    endif()
  endforeach()
  string(CONFIGURE "${page}" page @ONLY)
  file(WRITE "${output}.tmp" "${page}")
  file(COPY_FILE "${output}.tmp" "${output}" ONLY_IF_DIFFERENT)
  file(REMOVE "${output}.tmp")
  # Edit a source, and the next build configures the page anew.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sources})
endfunction()
