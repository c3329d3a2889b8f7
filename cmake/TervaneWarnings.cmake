# The one list of warning flags, applied PRIVATE to our own targets only.
function(tervane_set_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${TERVANE_WERROR}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE
      -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
      $<$<BOOL:${TERVANE_WERROR}>:-Werror>)
  endif()
endfunction()

# A lighter list for tests, benchmarks, fuzzers and examples, whose third-party
# macros do not all survive -Wconversion.
function(tervane_set_test_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${TERVANE_WERROR}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
      $<$<BOOL:${TERVANE_WERROR}>:-Werror>)
  endif()
endfunction()
