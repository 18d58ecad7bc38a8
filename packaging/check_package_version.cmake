# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) once the files to pack are staged: the staged program's
# --version must name the package's version, else nothing is packed. cpack with Ninja packs the
# build tree as it is, without building it, so a program built from an earlier commit than the
# one configured would otherwise go out under the newer version.
set(program "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/bin/kelmo")
execute_process(COMMAND "${program}" --version OUTPUT_VARIABLE said OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE failed ERROR_VARIABLE errors)
if(failed OR NOT said STREQUAL "kelmo ${CPACK_PACKAGE_VERSION}")
  message(FATAL_ERROR "The program to pack is not the one configured: it says \"${said}${errors}\", the "
    "package is version ${CPACK_PACKAGE_VERSION}. Build first (cmake --build build), then pack; "
    "or build and pack at once: cmake --build build --target package")
endif()
