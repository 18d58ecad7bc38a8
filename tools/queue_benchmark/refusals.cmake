# The queue benchmark refuses a folder it did not make and any argument it does not know, and
# leaves the folder as it was: a folder of someone's files (given by name, as `.` from inside it,
# or beside a new store folder as its .curl folder), a store mode given such a folder, unknown
# modes, options and counts. Each case must end with a refusal (exit code 2 and the usage) and the
# folder's files unchanged. Then a folder the benchmark made is taken again.
#   cmake -DBENCHMARK=<kelmo_queue_benchmark> -DWORK=<a scratch folder of the build> -P refusals.cmake
file(REMOVE_RECURSE ${WORK})
set(foreign ${WORK}/foreign)
file(MAKE_DIRECTORY ${foreign}/inner ${WORK}/fresh.curl)
file(WRITE ${foreign}/notes.txt "a user's file\n")
file(WRITE ${foreign}/inner/store.json "{\"a user's\": \"store\"}\n")
file(WRITE ${WORK}/fresh.curl/requests.cfg "a user's requests\n")

function(snapshot out)
  file(GLOB_RECURSE files LIST_DIRECTORIES true RELATIVE ${WORK} ${WORK}/*)
  list(SORT files)
  set(text "")
  foreach(file ${files})
    if(IS_DIRECTORY ${WORK}/${file})
      string(APPEND text "${file}/\n")
    else()
      file(SHA256 ${WORK}/${file} hash)
      string(APPEND text "${file} ${hash}\n")
    endif()
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(url http://127.0.0.1:9/add_mali_tawi.php)
# Each case: the folder it runs in | its arguments, split at commas.
set(cases
  "${WORK}|--core,enqueue,${foreign},${url},2,4096"
  "${WORK}|--core,earlier,${foreign},${url},2,4096"
  "${foreign}|--core,enqueue,.,${url},2,4096"
  "${foreign}|enqueue,./,${url}"
  "${foreign}/inner|--core,earlier,..,${url},2,4096"
  "${WORK}|--core,enqueue,${WORK}/fresh,${url},2,4096"
  "${foreign}|--core,replay,."
  "${WORK}|--core,fold,${foreign}/inner"
  "${WORK}|--core,count,${foreign}"
  "${WORK}|--core,idle,${WORK}/missing"
  "${WORK}|--core,frobnicate"
  "${WORK}|frobnicate,${foreign}"
  "${WORK}|--core,3,abc"
  "${WORK}|--core,0"
  "${WORK}|--core,enqueue,${WORK}/new,${url},many"
  "${WORK}|--core,enqueue,${WORK}/new"
  "${WORK}|--core,enqueue,${WORK}/new,${url},2,4096,9"
  "${WORK}|--core,enqueue,${WORK}/new,${url},--fast"
  "${WORK}|--core,replay,${foreign},extra"
  "${WORK}|--core,serve,port"
  "${WORK}|window,extra")
snapshot(before)
set(failures "")
foreach(case ${cases})
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 where)
  list(GET case 1 arguments)
  string(REPLACE "," ";" arguments "${arguments}")
  # A case that is not refused could run for good (serve): it is stopped and counted as taken.
  execute_process(COMMAND ${BENCHMARK} ${arguments} WORKING_DIRECTORY ${where} TIMEOUT 20
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  snapshot(after)
  string(REPLACE ";" " " shown "${arguments}")
  if(NOT code EQUAL 2 OR NOT err MATCHES "usage: kelmo_queue_benchmark")
    list(APPEND failures "`${shown}` (in ${where}): exit ${code}, not refused with the usage:\n${out}${err}")
  endif()
  if(NOT after STREQUAL before)
    list(APPEND failures "`${shown}` (in ${where}) changed the folder:\n${before}--- became ---\n${after}")
    set(before "${after}")
  endif()
endforeach()

# A new folder is made and marked; given again, it is emptied and taken again (2 entries, not 4).
foreach(round 1 2)
  execute_process(COMMAND ${BENCHMARK} --core enqueue ${WORK}/made ${url} 2 4096
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code EQUAL 0 OR NOT EXISTS ${WORK}/made/.kelmo_queue_benchmark OR NOT EXISTS ${WORK}/made.curl/requests.cfg)
    list(APPEND failures "enqueue into a folder it made (round ${round}): exit ${code}:\n${out}${err}")
  endif()
endforeach()
execute_process(COMMAND ${BENCHMARK} --core count ${WORK}/made RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code EQUAL 0 OR NOT out MATCHES "^2 entries queued")
  list(APPEND failures "count of a folder it made: exit ${code}:\n${out}${err}")
endif()

# The progress window's timing is a mode of its own (offscreen here), not an unknown one.
execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${BENCHMARK} window TIMEOUT 60
  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code EQUAL 0 OR NOT out MATCHES "progress window: built by")
  list(APPEND failures "window: exit ${code}:\n${out}${err}")
endif()

if(failures)
  string(JOIN "\n" text ${failures})
  message(FATAL_ERROR "${text}")
endif()
file(REMOVE_RECURSE ${WORK})
