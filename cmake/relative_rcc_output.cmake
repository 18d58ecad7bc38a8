# Run by the build after rcc (CMakeLists.txt): rcc names each file it packs by its absolute path,
# in a comment above the file's bytes. The comments are cut to the path within the source tree,
# so that the generated source (and what ccache hashes of it) is the same in every clone.
# -DFILE=<rcc's output, rewritten in place> -DSOURCE_DIR=<the source tree>
file(READ "${FILE}" text)
string(REPLACE "// ${SOURCE_DIR}/" "// " text "${text}")
file(WRITE "${FILE}" "${text}")
