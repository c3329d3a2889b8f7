// A shared library with nothing of its own to run: what the toolchain alone
// puts into .init_array and .fini_array, which check_load_unload.cmake
// compares the library with.

int tervane_empty_library() { return 0; }
