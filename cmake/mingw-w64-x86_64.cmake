# Toolchain for 64-bit Windows with Debian's MinGW-w64 cross compiler, the
# POSIX-threads flavour (packages g++-mingw-w64-x86-64-posix and
# mingw-w64-tools), whose programs run here under Wine:
#
#   cmake -S . -B build/windows \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#   cmake --build build/windows && ctest --test-dir build/windows
#
# or the presets windows and windows-static; `make windows` builds both and
# runs their tests. Wine (package wine64) is the cross
# emulator, so ctest, gtest_discover_tests and add_test on an executable
# target run the .exe files unchanged. It runs with WINEDEBUG=-all and
# LC_ALL=C.UTF-8 in the prefix TERVANE_WINEPREFIX (default: wine/ in the
# build folder), created on the first start; set
# CMAKE_CROSSCOMPILING_EMULATOR to run them otherwise.
#
# Programs and DLLs link the compiler's runtime (libgcc, libstdc++,
# winpthread) statically, so each needs nothing beyond Windows' own DLLs
# and libtervane.dll.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TERVANE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TERVANE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TERVANE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TERVANE_MINGW_TRIPLE}-windres)

# Libraries, headers and packages for the target come from its own root and
# from the prefixes named in CMAKE_PREFIX_PATH (such as the install prefix of
# a cross-built tervane), never from the host's /usr; programs come from the
# host.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${TERVANE_MINGW_TRIPLE} ${CMAKE_PREFIX_PATH})
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The runtime goes into each program and DLL. Not with -static, which would
# keep -l from finding an import library (libtervane.dll.a): winpthread is
# taken whole from its archive instead, before anything needs it.
set(_tervane_static_runtime "-static-libgcc -static-libstdc++ -Wl,-Bstatic,--whole-archive,-lwinpthread,--no-whole-archive,-Bdynamic")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_tervane_static_runtime}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_tervane_static_runtime}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_tervane_static_runtime}")

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(TERVANE_WINE NAMES wine64 wine
    DOC "Wine, which runs the cross-compiled programs")
  if(TERVANE_WINE)
    if(NOT TERVANE_WINEPREFIX)
      set(TERVANE_WINEPREFIX "${CMAKE_BINARY_DIR}/wine" CACHE PATH
        "The Wine prefix (its C: drive and registry) the tests run in")
    endif()
    # Wine decodes a program's command line and file names in the character
    # set of the Unix locale: C.UTF-8 (in every Debian), so that UTF-8
    # arguments arrive whole whatever locale the caller has, or none.
    set(CMAKE_CROSSCOMPILING_EMULATOR
      "${CMAKE_COMMAND};-E;env;WINEPREFIX=${TERVANE_WINEPREFIX};WINEDEBUG=-all;LC_ALL=C.UTF-8;${TERVANE_WINE}")
  endif()
endif()
