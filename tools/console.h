// The tool's standard streams and arguments, the same on every platform.

#ifndef QUARN_TOOLS_CONSOLE_H_
#define QUARN_TOOLS_CONSOLE_H_

#include <string>
#include <vector>

namespace tervane_cli {

// Puts standard input and output in binary mode. Windows opens them in text
// mode, which writes every 0x0A byte as 0x0D 0x0A and stops reading at a
// 0x1A byte, so UTF-16 text survives only binary mode; lines the tool prints
// then end in LF there too. Elsewhere the modes are one and this does
// nothing. Call it before the first read or write.
void UseBinaryStandardStreams();

// The program's arguments in UTF-8. Windows gives main() its arguments in
// the ANSI code page, which holds little of Unicode: there they come from
// the UTF-16 command line instead. Elsewhere they are argv as it stands.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

}  // namespace tervane_cli

#endif  // QUARN_TOOLS_CONSOLE_H_
