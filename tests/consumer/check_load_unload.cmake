# Fails when a shared library of ours would run code of its own when it is
# loaded or unloaded, or takes a guard (a lock) on first use. Run with
# `cmake -P`, -DNM=<nm> -DREADELF=<readelf> -DLIBRARIES=<the shared objects,
# a |-separated list> -DBASELINE=<an empty shared library built by the same
# toolchain>.
#
#   - no __cxa_atexit or __cxa_thread_atexit: no static object registers a
#     destructor to run at exit or at dlclose;
#   - no __cxa_guard_acquire: no function-local static is initialised at run
#     time, which would take the guard's lock;
#   - .init_array and .fini_array no longer than the empty library's: the
#     toolchain's own entries (frame_dummy and its pair), no constructor or
#     destructor of ours.

cmake_minimum_required(VERSION 3.16)

# The size of each section named, 0 when absent.
function(section_sizes file out)
  execute_process(COMMAND "${READELF}" -S -W "${file}"
    OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${READELF} failed on ${file}")
  endif()
  foreach(section IN ITEMS .init_array .fini_array .ctors .dtors)
    string(REPLACE "." "\\." pattern "${section}")
    # [Nr] Name Type Address Off Size ...
    if(listing MATCHES "${pattern} +[A-Z_]+ +[0-9a-f]+ +[0-9a-f]+ +([0-9a-f]+)")
      math(EXPR size "0x${CMAKE_MATCH_1}")
    else()
      set(size 0)
    endif()
    set(${out}_${section} ${size} PARENT_SCOPE)
  endforeach()
endfunction()

set(problems "")
string(REPLACE "|" ";" libraries "${LIBRARIES}")
if(NOT libraries)
  message(FATAL_ERROR "check_load_unload: no LIBRARIES given")
endif()
section_sizes("${BASELINE}" baseline)
foreach(library IN LISTS libraries)
  execute_process(COMMAND "${NM}" -D --undefined-only "${library}"
    OUTPUT_VARIABLE undefined RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${library}")
  endif()

  foreach(symbol IN ITEMS __cxa_atexit __cxa_thread_atexit
      __cxa_thread_atexit_impl __cxa_guard_acquire __cxa_guard_release)
    if(undefined MATCHES " ${symbol}(@|\n|$)")
      list(APPEND problems "${library} calls ${symbol}")
    endif()
  endforeach()

  section_sizes("${library}" library)
  foreach(section IN ITEMS .init_array .fini_array .ctors .dtors)
    if(library_${section} GREATER baseline_${section})
      list(APPEND problems
        "${library}: ${section} holds ${library_${section}} bytes, the empty library's ${baseline_${section}}")
    endif()
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "a library of ours runs code of its own when "
    "loaded or unloaded, or takes a guard:\n  ${text}")
endif()
message(STATUS "${LIBRARIES}: nothing runs on load or unload, no guards")
