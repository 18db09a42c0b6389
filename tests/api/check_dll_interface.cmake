# Reads the built DLL's export and import tables with objdump and checks that
# it exports exactly its seven functions, undecorated, and imports nothing but
# Windows system DLLs (the C++ and GCC runtimes are linked in statically).
# Usage: cmake -DOBJDUMP=<objdump> -DDLL=<dll> -P check_dll_interface.cmake

execute_process(COMMAND ${OBJDUMP} -p ${DLL}
                OUTPUT_VARIABLE dump RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${DLL}: ${errors}")
endif()

set(expected_exports
  AttachSoftLumoIpReadOnly DetachSoftLumoIp GetRevisionInformation
  GetSoftLumoIpStackPresence GetTqzecConfigInformation ReadDataFromSoftLumoIp SetTqzecConfigInformation)
# Matched case-insensitively against each "DLL Name:" line.
set(allowed_imports
  "kernel32\\.dll" "advapi32\\.dll" "user32\\.dll" "shell32\\.dll" "shlwapi\\.dll"
  "netapi32\\.dll" "dbghelp\\.dll" "imagehlp\\.dll" "msvcrt\\.dll" "ucrtbase\\.dll"
  "api-ms-win-crt-[a-z0-9-]+\\.dll")

# Export names: the lines after "[Ordinal/Name Pointer] Table" up to a blank line.
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)+" table "${dump}")
if(NOT table)
  message(FATAL_ERROR "${DLL} has no export name table")
endif()
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" rows "${table}")
set(exports "")
foreach(row IN LISTS rows)
  string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${row}")
  list(APPEND exports "${name}")
endforeach()
list(SORT exports)
if(NOT exports STREQUAL expected_exports)
  message(FATAL_ERROR "exports differ:\n  found:    ${exports}\n  expected: ${expected_exports}")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
if(NOT imports)
  message(FATAL_ERROR "${DLL} shows no imports")
endif()
set(bad "")
foreach(line IN LISTS imports)
  string(REGEX REPLACE "DLL Name: *" "" name "${line}")
  string(STRIP "${name}" name)
  string(TOLOWER "${name}" lower)
  set(ok FALSE)
  foreach(pattern IN LISTS allowed_imports)
    if(lower MATCHES "^${pattern}$")
      set(ok TRUE)
    endif()
  endforeach()
  if(NOT ok)
    list(APPEND bad "${name}")
  endif()
endforeach()
if(bad)
  message(FATAL_ERROR "imports other than Windows system DLLs: ${bad}")
endif()
list(LENGTH imports count)
message(STATUS "exports: ${exports}; ${count} system DLL imports")
