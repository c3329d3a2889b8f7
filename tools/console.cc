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
#include <climits>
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
  return std::vector<std::string>(argv, argv + argc);
}

namespace {

#ifdef _WIN32
// One _write of at most `size` bytes; -1 with errno set on failure.
long WriteSome(int fd, const char* bytes, std::size_t size) {
  const unsigned part = size > INT_MAX ? INT_MAX : static_cast<unsigned>(size);
  const int wrote = _write(fd, bytes, part);
  // The C runtime maps a pipe with no reader (ERROR_NO_DATA) to EINVAL.
  if (wrote < 0 &&
      (_doserrno == ERROR_NO_DATA || _doserrno == ERROR_BROKEN_PIPE)) {
    errno = EPIPE;
  }
  return wrote;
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
  return _isatty(_fileno(stdout)) != 0;
#else
  return isatty(STDOUT_FILENO) != 0;
#endif
}

}  // namespace tervane_cli
