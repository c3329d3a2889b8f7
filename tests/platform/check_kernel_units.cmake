# Checks that the objects of the kernel units (the converter's and the
# reader's string decoding), which are compiled for SSSE3 or AVX2, define
# no symbol that the linker could take for another unit's: every global
# symbol they define is one of their kernels. An inline function or
# template of a shared header, instantiated there, would be such a symbol,
# and the linker might keep its SSSE3 or AVX2 copy for the whole program.
#
#   cmake -DNM=nm -DOBJECTS="a.o|b.o" -P check_kernel_units.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../object_listing.cmake")
objects_given(objects)
set(kernel "^_ZN5quarn8internal[0-9]+(EncodeBlocks|DecodeBlocks|CountUtf8Bytes|CountUtf16Units|UnescapeBlocks)(Ssse3|Avx2)E")
set(failed FALSE)
foreach(object IN LISTS objects)
  object_listing(lines "${NM}" "${object}" --defined-only)
  foreach(line IN LISTS lines)
    # Global symbols (upper-case types) and weak or unique ones (u, v, w).
    if(line MATCHES "^[0-9a-fA-F]* +([A-Zuvw]) +([^ ]+)$")
      set(name "${CMAKE_MATCH_2}")
      # DW.ref.* is the exception tables' weak pointer to the personality
      # routine, data that every unit with unwinding has alike.
      if(NOT name MATCHES "${kernel}" AND NOT name MATCHES "^DW\\.ref\\.")
        get_filename_component(file "${object}" NAME)
        message("${file}: defines ${name}, which is none of its kernels")
        set(failed TRUE)
      endif()
    endif()
  endforeach()
endforeach()
if(failed)
  message(FATAL_ERROR "a kernel unit defines more than its kernels")
endif()
