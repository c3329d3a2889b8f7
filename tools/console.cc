#include "console.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#else
#include <poll.h>
#include <unistd.h>

#include <csignal>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tervane_cli {

void SetUpStandardStreams() {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#else
  std::signal(SIGPIPE, SIG_IGN);
#endif
}

#ifdef _WIN32
namespace {

std::string WideToUtf8(const wchar_t* text) {
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // The count includes the NUL, as -1 passes the whole string: "ab" gives 3, an empty text 1, a
  // failure 0.
  if (size <= 1) return std::string();
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], size, nullptr, nullptr);
  out.pop_back();  // the NUL
  return out;
}

}  // namespace
#endif

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
#ifdef _WIN32
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide != nullptr) {
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) args.push_back(WideToUtf8(wide[i]));
    LocalFree(wide);
    return args;
  }
#endif
  // Windows comes here too when its command line cannot be split.
  return std::vector<std::string>(argv, argv + argc);
}

namespace {

#ifdef _WIN32
// One WriteFile of at most `size` bytes; -1 with errno set on failure. The
// C runtime's _write would call a pipe with no reader an invalid argument,
// so the system's error is mapped here.
long WriteSome(int fd, const char* bytes, std::size_t size) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  const DWORD part = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  DWORD wrote = 0;
  if (handle != INVALID_HANDLE_VALUE &&
      WriteFile(handle, bytes, part, &wrote, nullptr)) {
    return static_cast<long>(wrote);
  }
  switch (handle == INVALID_HANDLE_VALUE ? ERROR_INVALID_HANDLE
                                         : GetLastError()) {
    case ERROR_NO_DATA:
    case ERROR_BROKEN_PIPE:
    case ERROR_PIPE_NOT_CONNECTED:
      errno = EPIPE;
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      errno = ENOSPC;
      break;
    case ERROR_INVALID_HANDLE:
      errno = EBADF;
      break;
    default:
      errno = EIO;
  }
  return -1;
}
#else
long WriteSome(int fd, const char* bytes, std::size_t size) {
  for (;;) {
    const ssize_t wrote = write(fd, bytes, size);
    if (wrote >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return wrote;
    // Left non-blocking by whoever made it: wait until it takes more.
    pollfd ready{fd, POLLOUT, 0};
    if (poll(&ready, 1, -1) < 0 && errno != EINTR) return -1;
  }
}
#endif

}  // namespace

bool WriteAll(Stream stream, std::string_view bytes, std::string* error) {
  const int fd = stream == Stream::kOutput ? 1 : 2;
  while (!bytes.empty()) {
    const long wrote = WriteSome(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      *error = std::strerror(wrote < 0 ? errno : EIO);
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

bool OutputIsTerminal() {
#ifdef _WIN32
  // _isatty is true for any character device, the NUL device among them:
  // only a console takes a console mode.
  DWORD mode = 0;
  return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(1)), &mode) !=
         0;
#else
  return isatty(STDOUT_FILENO) != 0;
#endif
}

}  // namespace tervane_cli
