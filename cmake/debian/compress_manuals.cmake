# Run by CPack before it builds the Debian packages (CPACK_PRE_BUILD_SCRIPTS):
# compresses each manual page of the staged files with `gzip -9n`, as Debian
# ships them. A plain `cmake --install` leaves them as they are.

find_program(GZIP gzip REQUIRED)
file(GLOB_RECURSE manuals LIST_DIRECTORIES false
  "${CPACK_TEMPORARY_DIRECTORY}/*.[1-9]")
list(FILTER manuals INCLUDE REGEX "/share/man/man[1-9]/[^/]+$")
foreach(manual IN LISTS manuals)
  execute_process(COMMAND "${GZIP}" -9 -n -f "${manual}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${manual}")
  endif()
endforeach()
