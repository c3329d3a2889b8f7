# What the checks that read the library's objects share. Include it from a
# script run with `cmake -P`.

# Sets <out> to the objects of the |-separated list OBJECTS, and stops the
# script if there are none.
function(objects_given out)
  string(REPLACE "|" ";" objects "${OBJECTS}")
  if(NOT objects)
    message(FATAL_ERROR "${CMAKE_SCRIPT_MODE_FILE}: no OBJECTS given")
  endif()
  set(${out} "${objects}" PARENT_SCOPE)
endfunction()

# Sets <out> to the lines that <tool>, with the options that follow, prints
# for <object>, and stops the script if the tool fails.
function(object_listing out tool object)
  execute_process(COMMAND "${tool}" ${ARGN} "${object}"
    OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${tool} ${ARGN} failed on ${object}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${listing}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()
