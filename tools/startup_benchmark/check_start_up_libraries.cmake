# Fails when a program named in PROGRAMS (a ;-list) links a library that is to be loaded only
# on first use, by its module (Qt Network and QCoro's network part: the network module;
# libsodium: the password hash module).
#   cmake -DREADELF=readelf -DPROGRAMS="a;b" -P check_start_up_libraries.cmake
set(kelmo_first_use_only libQt6Network libQCoro6Network libsodium libQt6WebEngine libQt6Multimedia libQt6Positioning libopencv libxlsxwriter)
foreach(program IN LISTS PROGRAMS)
  execute_process(COMMAND ${READELF} -d ${program} OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot read ${program}")
  endif()
  foreach(library IN LISTS kelmo_first_use_only)
    if(dynamic MATCHES "NEEDED[^\n]*\\[(${library}[^]]*)\\]")
      message(FATAL_ERROR "${program} links ${CMAKE_MATCH_1}, which is to be loaded by its module on first use")
    endif()
  endforeach()
  message(STATUS "${program}: starts without the libraries its modules load")
endforeach()
