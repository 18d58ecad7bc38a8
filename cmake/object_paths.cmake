# Fails when an object names a folder of a clone: this source tree's path anywhere in it, or any
# absolute path of a build tree (named BUILD within its source tree) or of a folder of src/, as
# the debugging information of an object compiled in another clone and taken from ccache would
# (its compiler's working folder, the folders of its sources). Such an object names a folder
# that may not be there, and the same in every clone.
#   cmake -DFOLDER=<the source tree> -DBUILD=<the build tree's path from it> -DOBJECTS=<objects, separated by |>
#         -P object_paths.cmake
string(REPLACE "|" ";" objects "${OBJECTS}")
# clang lists the precompiled header among a target's objects: it is linked into nothing, and only
# the objects are looked at.
list(FILTER objects INCLUDE REGEX "\\.o$")
string(REGEX REPLACE "([][.+*?()^$|\\\\])" "\\\\\\1" pattern "${FOLDER}")
set(naming "")
foreach(object ${objects})
  file(STRINGS "${object}" hits REGEX "${pattern}|^/.+/(${BUILD}|src/[A-Za-z0-9_/]+)$" LIMIT_COUNT 1)
  if(hits)
    list(APPEND naming "${object}: ${hits}")
  endif()
endforeach()
list(LENGTH objects count)
if(naming)
  string(JOIN "\n" text ${naming})
  message(FATAL_ERROR "objects that name a folder of a clone:\n${text}")
endif()
message("${count} objects name no folder of a clone")
