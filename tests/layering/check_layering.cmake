# Fails when an object of the library uses a symbol that an object of a
# folder above its own defines. Run with `cmake -P`, -DNM=<nm>
# -DOBJECTS=<the library's object files, a |-separated list> and, to test
# the check itself, -DPLANTED=<an object counted as one of src/message/>.
#
# The folders, from the bottom up, and what each may use:
#
#   src/platform/  nothing of the others
#   src/message/   src/platform/
#   src/kinds/     src/message/, src/platform/
#   src/text/      src/kinds/, src/message/, src/platform/
#   src/filter/    src/platform/
#   src/version/   nothing of the others
#
# A symbol is used when `nm` lists it undefined in an object, and defined by
# a folder when `nm` lists it there as a strong definition (T, D, B, R, ...;
# the weak copies of inline functions and templates that every user holds
# prove nothing).

cmake_minimum_required(VERSION 3.16)

set(may_use_platform "")
set(may_use_message platform)
set(may_use_kinds message platform)
set(may_use_text kinds message platform)
set(may_use_filter platform)
set(may_use_version "")
set(folders platform message kinds text filter version)

include("${CMAKE_CURRENT_LIST_DIR}/../object_listing.cmake")
objects_given(objects)

# Lists the object's symbols: its strong definitions in <out>_defined, what
# it uses from elsewhere in <out>_undefined.
function(symbols_of object out)
  object_listing(lines "${NM}" "${object}" -P)
  set(defined "")
  set(undefined "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ ]+) ([A-Za-z])")
      set(name "${CMAKE_MATCH_1}")
      set(type "${CMAKE_MATCH_2}")
      if(type STREQUAL "U")
        list(APPEND undefined "${name}")
      elseif(type MATCHES "^[TDBRSGC]$")
        list(APPEND defined "${name}")
      endif()
    endif()
  endforeach()
  set(${out}_defined "${defined}" PARENT_SCOPE)
  set(${out}_undefined "${undefined}" PARENT_SCOPE)
endfunction()

foreach(folder IN LISTS folders)
  set(defined_by_${folder} "")
  set(objects_of_${folder} "")
endforeach()
foreach(object IN LISTS objects PLANTED)
  if(object STREQUAL "")
    continue()
  elseif(object STREQUAL "${PLANTED}")
    set(folder message)
  elseif(object MATCHES "/src/([a-z]+)/[^/]+$")
    set(folder "${CMAKE_MATCH_1}")
  else()
    continue()
  endif()
  if(NOT folder IN_LIST folders)
    message(FATAL_ERROR "check_layering: ${object} is in src/${folder}/, "
      "a folder this check does not place")
  endif()
  symbols_of("${object}" symbols)
  list(APPEND defined_by_${folder} ${symbols_defined})
  list(APPEND objects_of_${folder} "${object}")
  set(uses_${object} "${symbols_undefined}")
endforeach()
if(NOT objects_of_message OR NOT objects_of_kinds OR NOT objects_of_text)
  message(FATAL_ERROR "check_layering: no objects of src/message/, "
    "src/kinds/ or src/text/ among OBJECTS")
endif()

set(problems "")
foreach(folder IN LISTS folders)
  foreach(object IN LISTS objects_of_${folder})
    foreach(other IN LISTS folders)
      if(other STREQUAL folder OR other IN_LIST may_use_${folder})
        continue()
      endif()
      foreach(symbol IN LISTS uses_${object})
        if(symbol IN_LIST defined_by_${other})
          get_filename_component(name "${object}" NAME)
          list(APPEND problems
            "src/${folder}/ (${name}) uses ${symbol} of src/${other}/")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "the library's objects depend against the layering:"
    "\n  ${text}")
endif()
list(LENGTH objects count)
message(STATUS "${count} objects: each uses only the folders below its own")
