# What every consumer project builds, and how: send_receive, version_check
# and frame_round_trip (which uses the frame codec as well), with warnings as
# errors, version_check told the version to expect (the cache variable
# TERVANE_EXPECTED_VERSION), and, for a shared library on Windows, which
# finds a program's DLLs beside it, the DLLs copied there. Each project says
# only how it reaches the library:
#
#   tervane_consumer_programs(LIBRARY <link items> FRAME <link items>
#                             [CFLAGS <options>] [FRAME_CFLAGS <options>])

set(_tervane_consumer_dir "${CMAKE_CURRENT_LIST_DIR}")

function(tervane_consumer_programs)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" ""
    "LIBRARY;FRAME;CFLAGS;FRAME_CFLAGS")
  foreach(program IN ITEMS send_receive version_check frame_round_trip)
    add_executable(${program} "${_tervane_consumer_dir}/${program}.cc")
    if(program STREQUAL "frame_round_trip")
      target_compile_options(${program} PRIVATE ${arg_FRAME_CFLAGS})
      target_link_libraries(${program} PRIVATE ${arg_FRAME})
    endif()
    target_compile_options(${program} PRIVATE ${arg_CFLAGS})
    target_link_libraries(${program} PRIVATE ${arg_LIBRARY})
    set_target_properties(${program} PROPERTIES CXX_STANDARD 17
      CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)
    if(NOT MSVC)
      target_compile_options(${program} PRIVATE
        -Wall -Wextra -Wpedantic -Werror)
    endif()
    if(WIN32 AND TARGET tervane::tervane)
      get_target_property(type tervane::tervane TYPE)
      if(type STREQUAL "SHARED_LIBRARY")
        add_custom_command(TARGET ${program} POST_BUILD
          COMMAND "${CMAKE_COMMAND}" -E copy_if_different
            $<TARGET_RUNTIME_DLLS:${program}> $<TARGET_FILE_DIR:${program}>
          COMMAND_EXPAND_LISTS)
      endif()
    endif()
  endforeach()
  target_compile_definitions(version_check PRIVATE
    EXPECTED_VERSION="${TERVANE_EXPECTED_VERSION}")
endfunction()
