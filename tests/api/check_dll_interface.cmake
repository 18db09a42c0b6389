# Reads the built DLL's export table with objdump and its import and
# delay-import tables with llvm-readobj, and checks that it exports exactly
# its eight functions, undecorated, and imports nothing but Windows system
# DLLs (the C++ and GCC runtimes are linked in statically): at load time only
# KERNEL32, ADVAPI32 and the C runtime; USER32 and NETAPI32 from its delay
# import directory, loaded on the first call that needs them. SHELL32,
# SHLWAPI, IMAGEHLP and any other system DLL are not imported at all.
# Usage: cmake -DOBJDUMP=<objdump> -DREADOBJ=<llvm-readobj> -DDLL=<dll> -P check_dll_interface.cmake

execute_process(COMMAND ${OBJDUMP} -p ${DLL}
                OUTPUT_VARIABLE dump RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${DLL}: ${errors}")
endif()

set(expected_exports
  AttachSoftLumoIpReadOnly DetachSoftLumoIp GetRevisionInformation
  GetSoftLumoIpStackLastProcess GetSoftLumoIpStackPresence
  GetSoftLumoIpStackProcess GetTqzecConfigInformation ReadDataFromSoftLumoIp SetTqzecConfigInformation)
# Matched case-insensitively against each imported DLL's name.
set(load_time_imports
  "kernel32\\.dll" "advapi32\\.dll" "msvcrt\\.dll" "ucrtbase\\.dll" "api-ms-win-crt-[a-z0-9-]+\\.dll")
# Loaded on the first call that needs them: USER32 (the installer log's box)
# and NETAPI32 (the account utilities).
set(delay_loaded_imports netapi32.dll user32.dll)
set(required_delay_imports netapi32.dll user32.dll)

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

# The header's delay import directory, which tools read; the loader ignores it.
if(NOT dump MATCHES "Entry d ([0-9a-fA-F]+) ([0-9a-fA-F]+) Delay Import Directory")
  message(FATAL_ERROR "${DLL}: objdump shows no delay import directory entry")
endif()
if(CMAKE_MATCH_1 MATCHES "^0+$")
  message(FATAL_ERROR "${DLL}: the delay import directory is empty")
endif()

execute_process(COMMAND ${READOBJ} --coff-imports ${DLL}
                OUTPUT_VARIABLE tables RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "llvm-readobj failed on ${DLL}: ${errors}")
endif()
# Top-level blocks: "Import {" for load-time imports, "DelayImport {" for the
# others; each names its DLL on the next line.
string(REGEX MATCHALL "\n(Import|DelayImport) {\n  Name: [^\n]+" blocks "${tables}")
set(load_time "")
set(delayed "")
foreach(block IN LISTS blocks)
  string(REGEX MATCH "Name: ([^\n]+)" _ "${block}")
  string(STRIP "${CMAKE_MATCH_1}" name)
  string(TOLOWER "${name}" lower)
  if(block MATCHES "DelayImport")
    list(APPEND delayed "${lower}")
  else()
    list(APPEND load_time "${lower}")
  endif()
endforeach()
if(NOT load_time)
  message(FATAL_ERROR "${DLL} shows no imports")
endif()
set(bad "")
foreach(name IN LISTS load_time)
  set(ok FALSE)
  foreach(pattern IN LISTS load_time_imports)
    if(name MATCHES "^${pattern}$")
      set(ok TRUE)
    endif()
  endforeach()
  if(NOT ok)
    list(APPEND bad "${name}")
  endif()
endforeach()
if(bad)
  message(FATAL_ERROR "load-time imports other than KERNEL32, ADVAPI32 and the C runtime: ${bad}")
endif()
list(SORT delayed)
set(unexpected ${delayed})
list(REMOVE_ITEM unexpected ${delay_loaded_imports})
set(missing ${required_delay_imports})
list(REMOVE_ITEM missing ${delayed})
if(unexpected OR missing)
  message(FATAL_ERROR "delay imports differ: found ${delayed}; allowed ${delay_loaded_imports}, "
                      "required ${required_delay_imports}")
endif()
list(LENGTH load_time count)
message(STATUS "exports: ${exports}; ${count} load-time imports; delay-loaded: ${delayed}")
