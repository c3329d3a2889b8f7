# Fails when an object of the library holds data it could change: a symbol
# in a writable section (.data, .bss and their thread-local forms; the
# relocated read-only .data.rel.ro is not writable once loaded), other than
# the runtime's own reference to its exception personality and the
# AddressSanitizer's indicator beside each global (__odr_asan.*). The library
# keeps no global state, and a table filled on first use would be some.
# Run with `cmake -P`, -DOBJDUMP=<objdump> -DOBJECTS=<the library's object
# files, a |-separated list>.

cmake_minimum_required(VERSION 3.16)

include("${CMAKE_CURRENT_LIST_DIR}/../object_listing.cmake")
objects_given(objects)

set(found "")
foreach(object IN LISTS objects)
  object_listing(lines "${OBJDUMP}" "${object}" -t)
  foreach(line IN LISTS lines)
    # <address> <flags> <section>\t<size> <name>: data objects only ("O").
    if(line MATCHES " O (\\.(data|bss|tdata|tbss)[^ \t]*)[ \t]+[0-9a-f]+ (.*)$")
      set(section "${CMAKE_MATCH_1}")
      set(name "${CMAKE_MATCH_3}")
      if(section MATCHES "^\\.data\\.rel\\.ro" OR name MATCHES "DW\\.ref\\."
         OR name MATCHES "__odr_asan[._]")
        continue()
      endif()
      get_filename_component(file "${object}" NAME)
      string(APPEND found "  ${file}: ${name} in ${section}\n")
    endif()
  endforeach()
endforeach()

if(found)
  message(FATAL_ERROR "objects of the library hold writable data:\n${found}")
endif()
list(LENGTH objects count)
message(STATUS "no writable data in ${count} objects")
