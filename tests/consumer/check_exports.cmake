# Fails when the shared library exports anything beyond the public API.
# Run with `cmake -P`, -DNM=<nm> -DLIBRARY=<the shared object>
# -DHEADERS=<the public include folder>; for a DLL, -DOBJDUMP=<objdump>
# -DCXXFILT=<c++filt> in place of -DNM, which reads the DLL's export table.
#
# Every dynamic symbol the library defines must demangle into a name in
# quarn:: (functions, data, members of nested classes), or be the typeinfo or
# vtable of a quarn class. That rules out the JSON library's symbols, the
# converter and the other internals (quarn::internal, quarn::Tervane::internal)
# and the standard library's templates instantiated for our types.
#
# Nor may it be a private part of a public class: the test reads the private
# sections of the classes in the public headers (Google style: a class
# starts in column 0, `private:` is indented one space and its members two)
# and fails on any symbol of a nested type or member function declared there,
# such as Dom::Release. Not in a DLL: __declspec(dllexport)
# on a class exports all its members, private ones too, and Windows has no
# version script to hold them back.

cmake_minimum_required(VERSION 3.16)

# --- The private names of the public headers ---------------------------------

file(GLOB_RECURSE headers "${HEADERS}/*.h")
set(private_names "")
foreach(header IN LISTS headers)
  file(STRINGS "${header}" header_lines)
  set(class "")
  set(in_private FALSE)
  foreach(line IN LISTS header_lines)
    if(line MATCHES "^(class|struct) +(TERVANE_EXPORT +)?([A-Za-z_][A-Za-z0-9_:]*)[^;]*$")
      set(class "${CMAKE_MATCH_3}")
      set(in_private FALSE)
    elseif(line MATCHES "^};")
      set(class "")
      set(in_private FALSE)
    elseif(class STREQUAL "")
      continue()
    elseif(line MATCHES "^ (public|protected):")
      set(in_private FALSE)
    elseif(line MATCHES "^ private:")
      set(in_private TRUE)
    elseif(in_private AND NOT line MATCHES "^ *(//|friend )")
      if(line MATCHES "^  (struct|class) +([A-Za-z_][A-Za-z0-9_]*)")
        list(APPEND private_names "${class}::${CMAKE_MATCH_2}")
      elseif(line MATCHES "^  [^ (][^(]*[ *&~]([A-Za-z_][A-Za-z0-9_]*)\\(")
        list(APPEND private_names "${class}::${CMAKE_MATCH_1}")
      endif()
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES private_names)
# An unread header would pass: insist on the ones known today.
foreach(known IN ITEMS Dom::KeyOf Dom::Release)
  if(NOT known IN_LIST private_names)
    message(FATAL_ERROR "check_exports: the scan of ${HEADERS} missed the "
      "private ${known}; it found: ${private_names}")
  endif()
endforeach()

# --- The dynamic symbols -------------------------------------------------------

if(DEFINED OBJDUMP)
  # The names of "[Ordinal/Name Pointer] Table", demangled, as nm would list
  # them: "<address> T <name>".
  execute_process(COMMAND "${OBJDUMP}" -p "${LIBRARY}"
    OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} failed on ${LIBRARY}")
  endif()
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n[^\n]*(\n[ \t]+\\[[^\n]*)*"
    table "${dump}")
  string(FIND "${table}" "\n" header_end)
  string(SUBSTRING "${table}" ${header_end} -1 table)
  # (No CMake list here: brackets in its items keep it from splitting.)
  string(REGEX REPLACE "\n[ \t]+\\[ *[0-9]+\\] +" "\n" mangled "${table}")
  set(names_file "${CMAKE_CURRENT_BINARY_DIR}/dll_exports.txt")
  file(WRITE "${names_file}" "${mangled}\n")
  execute_process(COMMAND "${CXXFILT}" INPUT_FILE "${names_file}"
    OUTPUT_VARIABLE demangled RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${CXXFILT} failed")
  endif()
  string(REGEX REPLACE "([^\n]+)" "0 T \\1" listing "${demangled}")
  set(private_names "")
else()
  execute_process(COMMAND "${NM}" -D --defined-only -C "${LIBRARY}"
    OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
  endif()
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(public_count 0)
set(leaks "")
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  if(NOT line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) (.*)$")
    list(APPEND leaks "unreadable: ${line}")
    continue()
  endif()
  set(type "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  string(REGEX REPLACE "@.*$" "" name "${name}")
  if(type STREQUAL "A")
    continue()  # a symbol version's name, not code or data
  endif()
  set(private "")
  foreach(private_name IN LISTS private_names)
    string(FIND "${name}" "::${private_name}" at)
    if(NOT at EQUAL -1)
      string(LENGTH "::${private_name}" length)
      math(EXPR after "${at} + ${length}")
      string(SUBSTRING "${name}" ${after} 1 next)
      if(next MATCHES "^[:([ ]$" OR next STREQUAL "")
        set(private "${private_name}")
      endif()
    endif()
  endforeach()
  if(NOT private STREQUAL "")
    list(APPEND leaks "${type} ${name}   (private ${private})")
  elseif(name MATCHES "^(typeinfo for |typeinfo name for |vtable for |non-virtual thunk to )?quarn::"
     AND NOT name MATCHES "::internal::|simdjson")
    math(EXPR public_count "${public_count} + 1")
  else()
    list(APPEND leaks "${type} ${name}")
  endif()
endforeach()

# An empty listing would pass the loop: insist on the entry points.
foreach(required IN ITEMS
    "quarn::Tervane::Message::toString("
    "quarn::Tervane::Message::fromString("
    "quarn::Tervane::FeatureFilter::Passes("
    "quarn::DomReaderJson::FromString("
    "quarn::Tervane::JsonTag::kTypeTag")
  string(FIND "${listing}" "${required}" at)
  if(at EQUAL -1)
    list(APPEND leaks "missing: ${required}")
  endif()
endforeach()

if(leaks)
  list(LENGTH leaks leak_count)
  list(JOIN leaks "\n  " text)
  message(FATAL_ERROR
    "${leak_count} symbol(s) outside the public API in ${LIBRARY}:\n  ${text}")
endif()
list(LENGTH private_names private_count)
message(STATUS "${public_count} exported symbols, all public API; "
  "${private_count} private names of the headers, none exported")
