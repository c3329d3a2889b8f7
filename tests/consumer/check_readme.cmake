# Fails when the README's C++ example is not a verbatim part of the program
# the consumer tests build, so the README shows only code that compiles.
# Run with `cmake -P`, -DREADME=<README.md> -DSOURCE=<send_receive.cc>.

file(READ "${README}" readme)
file(READ "${SOURCE}" source)
string(FIND "${readme}" "```cpp\n" start)
if(start EQUAL -1)
  message(FATAL_ERROR "${README} has no ```cpp block")
endif()
math(EXPR start "${start} + 7")
string(SUBSTRING "${readme}" ${start} -1 rest)
string(FIND "${rest}" "```" end)
string(SUBSTRING "${rest}" 0 ${end} example)
string(FIND "${source}" "${example}" at)
if(at EQUAL -1 OR example STREQUAL "")
  message(FATAL_ERROR
    "The C++ example in ${README} is not copied from ${SOURCE}; copy it again")
endif()
