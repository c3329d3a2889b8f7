// The export macro of the tervane library.
//
// `TERVANE_EXPORT` marks the public classes and functions; everything else in
// the shared object is hidden. A static build defines `TERVANE_STATIC_DEFINE`
// (the CMake package and tervane.pc do so for their users), which empties the
// macro; the library's own sources define `TERVANE_BUILDING`.

#ifndef QUARN_TERVANE_EXPORT_H_
#define QUARN_TERVANE_EXPORT_H_

#if defined(TERVANE_STATIC_DEFINE)
#define TERVANE_EXPORT
#elif defined(_WIN32)
#if defined(TERVANE_BUILDING)
#define TERVANE_EXPORT __declspec(dllexport)
#else
#define TERVANE_EXPORT __declspec(dllimport)
#endif
#else
#define TERVANE_EXPORT __attribute__((visibility("default")))
#endif

#endif  // QUARN_TERVANE_EXPORT_H_
