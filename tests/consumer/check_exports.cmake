# Fails when the shared library exports anything beyond the public API.
# Run with `cmake -P`, -DNM=<nm> -DLIBRARY=<the shared object>.
#
# Every dynamic symbol the library defines must demangle into a name in
# quarn:: (functions, data, members of nested classes), or be the typeinfo or
# vtable of a quarn class. That rules out the JSON library's symbols, the
# converter and the other internals (quarn::platform, quarn::Tervane::internal)
# and the standard library's templates instantiated for our types.

execute_process(COMMAND "${NM}" -D --defined-only -C "${LIBRARY}"
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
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
  if(name MATCHES "^(typeinfo for |typeinfo name for |vtable for |non-virtual thunk to )?quarn::"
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
message(STATUS "${public_count} exported symbols, all public API")
