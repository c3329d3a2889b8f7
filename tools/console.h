// The tool's standard streams and arguments, the same on every platform.

#ifndef QUARN_TOOLS_CONSOLE_H_
#define QUARN_TOOLS_CONSOLE_H_

#include <string>
#include <string_view>
#include <vector>

namespace tervane_cli {

// Sets the standard streams up alike on every platform; call it before the
// first read or write.
//
// Puts standard input, output and error in binary mode. Windows opens them
// in text mode, which writes every 0x0A byte as 0x0D 0x0A and stops reading
// at a 0x1A byte, so UTF-16 text survives only binary mode; lines the tool
// prints, diagnostics included, then end in LF there too.
//
// Ignores SIGPIPE where there is one, so that a reader that has gone away
// makes a write fail with EPIPE, as it does on Windows, instead of ending
// the program without a word.
void SetUpStandardStreams();

// The program's arguments in UTF-8. Windows gives main() its arguments in
// the ANSI code page, which holds little of Unicode: there they come from
// the UTF-16 command line instead. Elsewhere they are argv as it stands.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// The standard streams, for `WriteAll`.
enum class Stream { kOutput, kError };

// Writes all of `bytes` to `stream`, waiting on a descriptor left
// non-blocking instead of giving up, and retrying after a signal. On
// failure returns false with `error` set to the system's reason. A reader
// that has closed its end of a pipe is EPIPE's "Broken pipe" on every
// platform (Windows reports it as an invalid argument).
bool WriteAll(Stream stream, std::string_view bytes, std::string* error);

// True when standard output is a terminal.
bool OutputIsTerminal();

}  // namespace tervane_cli

#endif  // QUARN_TOOLS_CONSOLE_H_
