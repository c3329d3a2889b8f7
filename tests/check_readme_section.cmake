# Fails unless the README section SECTION (a heading line) holds, as its
# first ```cpp block, a verbatim part of SOURCE, and as its first plain ```
# block after that exactly what PROGRAM prints. So the README shows only
# code that compiles and output that it gives.
# Run with `cmake -P`, -DPROGRAM=... -DSOURCE=... -DREADME=... -DSECTION=...

execute_process(COMMAND "${PROGRAM}" OUTPUT_VARIABLE printed
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} exited with ${result}")
endif()

file(READ "${README}" readme)
file(READ "${SOURCE}" source)
string(FIND "${readme}" "\n${SECTION}\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${README} has no section \"${SECTION}\"")
endif()
string(SUBSTRING "${readme}" ${at} -1 section)

string(FIND "${section}" "```cpp\n" start)
if(start EQUAL -1)
  message(FATAL_ERROR "\"${SECTION}\" has no ```cpp block")
endif()
math(EXPR start "${start} + 7")
string(SUBSTRING "${section}" ${start} -1 rest)
string(FIND "${rest}" "```" end)
string(SUBSTRING "${rest}" 0 ${end} example)
string(FIND "${source}" "${example}" found)
if(found EQUAL -1 OR example STREQUAL "")
  message(FATAL_ERROR
    "The code of \"${SECTION}\" is not copied from ${SOURCE}; copy it again")
endif()

math(EXPR end "${end} + 3")
string(SUBSTRING "${rest}" ${end} -1 rest)
string(FIND "${rest}" "```\n" start)
if(start EQUAL -1)
  message(FATAL_ERROR "\"${SECTION}\" shows no output block after its code")
endif()
math(EXPR start "${start} + 4")
string(SUBSTRING "${rest}" ${start} -1 rest)
string(FIND "${rest}" "```" end)
string(SUBSTRING "${rest}" 0 ${end} shown)
if(NOT shown STREQUAL printed)
  message(FATAL_ERROR
    "\"${SECTION}\" shows\n${shown}\nbut ${PROGRAM} prints\n${printed}")
endif()
