# Files of web/ that are made from packages rather than kept in git (see .gitignore): the 3D library's
# builds from the npm package "three" into web/vendor/, and the interface font from the Debian package
# fonts-sora, converted from its OpenType (CFF) files to TrueType, into web/fonts/. Runs at configure
# time, before the asset table lists the folder; each file is rewritten only when its source changed.

set(_web ${CMAKE_SOURCE_DIR}/web)

# The 3D library: the WebGPU build (which falls back to WebGL 2), its shading-language build and the
# core both import, with the library's licence.
set(_three ${CMAKE_SOURCE_DIR}/node_modules/three)
if(EXISTS ${_three}/build/three.webgpu.js)
  file(MAKE_DIRECTORY ${_web}/vendor)
  foreach(f three.core.js three.webgpu.js three.tsl.js)
    file(COPY_FILE ${_three}/build/${f} ${_web}/vendor/${f} ONLY_IF_DIFFERENT)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_three}/build/${f})
  endforeach()
  file(COPY_FILE ${_three}/LICENSE ${_web}/vendor/three-LICENSE.txt ONLY_IF_DIFFERENT)
else()
  message(WARNING "node_modules/three is missing (run npm ci): the 3D scenes of the built-in pages stay empty")
endif()

# The interface font in its two weights.
find_file(OMBRIX_SORA_REGULAR Sora-Regular.otf PATHS /usr/share/fonts/opentype/sora NO_DEFAULT_PATH)
find_file(OMBRIX_SORA_SEMIBOLD Sora-SemiBold.otf PATHS /usr/share/fonts/opentype/sora NO_DEFAULT_PATH)
set(_py "")
foreach(cand /usr/bin/python3 python3)
  execute_process(COMMAND ${cand} -c "import fontTools" RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_QUIET)
  if(_rc EQUAL 0)
    set(_py ${cand})
    break()
  endif()
endforeach()
file(MAKE_DIRECTORY ${_web}/fonts)
foreach(w REGULAR SEMIBOLD)
  set(src ${OMBRIX_SORA_${w}})
  if(NOT src)
    message(WARNING "fonts-sora is not installed: the pages fall back to the system font")
    continue()
  endif()
  get_filename_component(stem ${src} NAME_WE)
  set(dst ${_web}/fonts/${stem}.ttf)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${src} ${CMAKE_SOURCE_DIR}/scripts/otf2ttf.py)
  if(EXISTS ${dst} AND NOT ${src} IS_NEWER_THAN ${dst} AND NOT ${CMAKE_SOURCE_DIR}/scripts/otf2ttf.py IS_NEWER_THAN ${dst})
    continue()
  endif()
  if(NOT _py)
    message(FATAL_ERROR "fontTools is missing (Debian package python3-fonttools): cannot make ${dst}")
  endif()
  execute_process(COMMAND ${_py} ${CMAKE_SOURCE_DIR}/scripts/otf2ttf.py ${src} ${dst} RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "converting ${src} to ${dst} failed")
  endif()
endforeach()
