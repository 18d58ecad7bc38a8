# The layers' order for every include (docs/layout.md), run by the build before any layer or
# module compiles (CMakeLists.txt, kelmo_layer_includes). Every file of src/ is read and each of
# its #include lines is looked up as the compiler looks it up: a quoted name first in the file's
# own folder, then (both forms) in the include folders of the library the file belongs to, in
# their order. The file found belongs to a layer (its folder of src/) or to a module
# (src/platform/<name>_module/); a file may include only what its own layer sees:
#   - a layer: the layers it is declared to see (KELMO_LAYER_SEES_<folder>); a layer that sees
#     platform sees the modules' folders too (their interfaces to the platform layer);
#   - a module: its own folder and the platform layer's own files (not another module's, nor any
#     layer above platform).
# An include found in a folder of include guards (build/layers/<folder>/) names a header of a
# layer not seen as well. A file of the source tree outside src/ (tests/, tools/) is seen by no
# layer. An #include not followed by a quoted or bracketed name cannot be looked up and is
# refused too.
#
#   cmake -DRULES=<build>/layers/rules.cmake -DSTAMP=<file written when every include holds> -P layer_includes.cmake
#   cmake -DRULES=... -DFILE=<a file> -DAS=<its path within the source tree> -P layer_includes.cmake
# The second form looks at one file as if it were at AS (the layers_* tests).
cmake_minimum_required(VERSION 3.25)
include(${RULES})

file(REAL_PATH "${KELMO_SOURCE_DIR}" KELMO_SOURCE_DIR)
file(REAL_PATH "${KELMO_BINARY_DIR}" KELMO_BINARY_DIR)
set(src ${KELMO_SOURCE_DIR}/src)
set(guards ${KELMO_BINARY_DIR}/layers)

# The layer or module a path of src/ belongs to ("core", "platform/network_module"); empty
# outside src/.
function(owner_of path out)
  cmake_path(IS_PREFIX src "${path}" NORMALIZE inside)
  if(NOT inside)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${src} OUTPUT_VARIABLE rel)
  if(rel MATCHES "^(platform/[^/]+_module)/")
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
  elseif(rel MATCHES "^([^/]+)/")
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
  else()
    set(${out} "src" PARENT_SCOPE)
  endif()
endfunction()

# What a layer or module may include from src/.
function(seen_by owner out)
  if(owner MATCHES "^platform/")
    set(seen ${owner} platform)
  elseif(DEFINED KELMO_LAYER_SEES_${owner})
    set(seen ${KELMO_LAYER_SEES_${owner}})
    if("platform" IN_LIST seen)
      list(APPEND seen ${KELMO_MODULES})
    endif()
  else()
    set(seen ${owner})
  endif()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# The library a layer or module is compiled in, for messages.
function(library_of owner out)
  if(DEFINED KELMO_LIBRARY_${owner})
    set(${out} ${KELMO_LIBRARY_${owner}} PARENT_SCOPE)
  else()
    set(${out} "src/${owner}" PARENT_SCOPE)
  endif()
endfunction()

set(failures "")

# The line number of the COUNT-th #include line of a file (only for a message: file(STRINGS) gives
# none). Semicolons and brackets are taken out first, so that the text splits into its lines.
function(line_of_include text_file count out)
  file(READ "${text_file}" text)
  string(REGEX REPLACE "[][;\\]" "" text "${text}")
  string(REPLACE "\n" ";" text "${text}")
  set(number 0)
  set(seen 0)
  foreach(line IN LISTS text)
    math(EXPR number "${number} + 1")
    if(line MATCHES "^[ \t]*#[ \t]*include")
      math(EXPR seen "${seen} + 1")
      if(seen EQUAL count)
        break()
      endif()
    endif()
  endforeach()
  set(${out} ${number} PARENT_SCOPE)
endfunction()

# Checks the #include lines of TEXT_FILE as the file at PLACE (an absolute path in src/).
function(check_file text_file place)
  owner_of("${place}" owner)
  if(owner STREQUAL "" OR owner STREQUAL "app")
    return()
  endif()
  seen_by(${owner} seen)
  library_of(${owner} library)
  cmake_path(GET place PARENT_PATH own_folder)
  cmake_path(RELATIVE_PATH place BASE_DIRECTORY ${KELMO_SOURCE_DIR} OUTPUT_VARIABLE shown)
  set(folders ${KELMO_INCLUDES_${owner}})
  if(NOT folders)
    set(folders ${src})
  endif()
  # Only a folder of the source tree or of the guards can hold a name without ".." that lands
  # in src/; a name with ".." is looked up in every folder.
  set(near_folders "")
  foreach(folder ${folders})
    cmake_path(IS_PREFIX KELMO_SOURCE_DIR "${folder}" NORMALIZE in_source)
    cmake_path(IS_PREFIX guards "${folder}" NORMALIZE in_guards)
    if(in_source OR in_guards)
      list(APPEND near_folders ${folder})
    endif()
  endforeach()

  file(STRINGS "${text_file}" lines REGEX "^[ \t]*#[ \t]*include")
  set(found_failures "")
  set(index 0)
  foreach(line ${lines})
    math(EXPR index "${index} + 1")
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^\">]+)[\">]")
      line_of_include("${text_file}" ${index} at)
      list(APPEND found_failures "${shown}:${at}: ${line}: an include names its file in quotes or brackets (the layers' order is checked by name)")
      continue()
    endif()
    set(form "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    set(candidates "")
    if(IS_ABSOLUTE "${name}")
      set(candidates "${name}")
    else()
      if(form STREQUAL "\"")
        list(APPEND candidates "${own_folder}/${name}")
      endif()
      if(name MATCHES "(^|/)\\.\\.(/|$)")
        set(lookup ${folders})
      else()
        set(lookup ${near_folders})
      endif()
      foreach(folder ${lookup})
        list(APPEND candidates "${folder}/${name}")
      endforeach()
    endif()
    set(found "")
    foreach(candidate ${candidates})
      if(EXISTS "${candidate}" AND NOT IS_DIRECTORY "${candidate}")
        file(REAL_PATH "${candidate}" found)
        break()
      endif()
    endforeach()
    if(found STREQUAL "")
      continue()
    endif()
    cmake_path(IS_PREFIX guards "${found}" NORMALIZE is_guard)
    cmake_path(IS_PREFIX KELMO_SOURCE_DIR "${found}" NORMALIZE in_source)
    cmake_path(IS_PREFIX KELMO_BINARY_DIR "${found}" NORMALIZE in_build)
    if(is_guard)
      # build/layers/<folder>/<path from src/>: the header it stands for.
      cmake_path(RELATIVE_PATH found BASE_DIRECTORY ${guards} OUTPUT_VARIABLE rel)
      string(REGEX MATCH "^[^/]+/(.*)$" rel "${rel}")
      set(found "${src}/${CMAKE_MATCH_1}")
    elseif(NOT in_source OR in_build)
      # Qt's, the system's, or what the build generates.
      continue()
    endif()
    owner_of("${found}" reached)
    cmake_path(RELATIVE_PATH found BASE_DIRECTORY ${KELMO_SOURCE_DIR} OUTPUT_VARIABLE reached_path)
    if(reached STREQUAL "" OR NOT reached IN_LIST seen)
      line_of_include("${text_file}" ${index} at)
    endif()
    if(reached STREQUAL "")
      list(APPEND found_failures
        "${shown}:${at}: src/${owner} may not include ${name} (${reached_path}): no layer sees what is outside src/ (docs/layout.md)")
    elseif(NOT reached IN_LIST seen)
      list(APPEND found_failures
        "${shown}:${at}: src/${owner} may not include ${name} (${reached_path}): ${library} does not see src/${reached} (docs/layout.md)")
    endif()
  endforeach()
  set(failures ${failures} ${found_failures} PARENT_SCOPE)
endfunction()

if(DEFINED FILE)
  check_file("${FILE}" "${KELMO_SOURCE_DIR}/${AS}")
else()
  file(GLOB_RECURSE files LIST_DIRECTORIES false ${src}/*)
  foreach(file ${files})
    if(file MATCHES "\\.(h|hh|hpp|hxx|c|cc|cpp|cxx|inl|ipp|tcc|mm)$")
      check_file("${file}" "${file}")
    endif()
  endforeach()
endif()

if(failures)
  list(LENGTH failures count)
  foreach(failure ${failures})
    message("${failure}")
  endforeach()
  message(FATAL_ERROR "${count} include(s) reach a layer the including file does not see")
endif()
if(DEFINED STAMP)
  file(TOUCH ${STAMP})
endif()
