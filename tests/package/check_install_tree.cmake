# Checks the installed tree: exactly the files a release holds; binaries
# without debug sections whose debug links objdump follows to the separate
# files (it checks their CRC); both import libraries naming the eight exports
# of TQZEPManagerLib.dll and nothing else.
# Usage: cmake -DPREFIX=<install folder> -DOBJDUMP= -DNM= -P check_install_tree.cmake

set(expected
  bin/TQZEPManagerLib.dll
  bin/TQZEPManagerLib.dll.debug
  bin/tqzep-stack.exe
  bin/tqzep-stack.exe.debug
  bin/tqzepctl.exe
  bin/tqzepctl.exe.debug
  include/TQZEPManagerLib.h
  lib/TQZEPManagerLib.dll.a
  lib/TQZEPManagerLib.lib
  lib/cmake/TQZEPManagerLib/TQZEPManagerLibConfig.cmake
  lib/cmake/TQZEPManagerLib/TQZEPManagerLibConfigVersion.cmake
  lib/cmake/TQZEPManagerLib/TQZEPManagerLibTargets-<config>.cmake
  lib/cmake/TQZEPManagerLib/TQZEPManagerLibTargets.cmake
  share/doc/TQZEPManagerLib/CONTRIBUTING.md
  share/doc/TQZEPManagerLib/README.md
  share/doc/TQZEPManagerLib/docs/first-steps.md
  share/doc/TQZEPManagerLib/docs/installer.md
  share/doc/TQZEPManagerLib/docs/library.md
  share/doc/TQZEPManagerLib/docs/logging.md
  share/doc/TQZEPManagerLib/docs/performance.md
  share/doc/TQZEPManagerLib/docs/security.md
  share/doc/TQZEPManagerLib/docs/tqzep-stack.md
  share/doc/TQZEPManagerLib/docs/tqzepctl.md)

file(GLOB_RECURSE installed RELATIVE "${PREFIX}" "${PREFIX}/*")
set(found "")
foreach(path IN LISTS installed)
  # One file per configuration that was installed; the name says which.
  string(REGEX REPLACE "Targets-[a-z]+\\.cmake$" "Targets-<config>.cmake" path "${path}")
  list(APPEND found "${path}")
endforeach()
list(SORT found)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "install tree differs:\n  found:    ${found}\n  expected: ${expected}")
endif()

foreach(binary TQZEPManagerLib.dll tqzepctl.exe tqzep-stack.exe)
  set(path "${PREFIX}/bin/${binary}")
  execute_process(COMMAND ${OBJDUMP} -h "${path}" OUTPUT_VARIABLE sections)
  if(sections MATCHES "\\.debug_")
    message(FATAL_ERROR "${binary} still has debug sections")
  endif()
  if(NOT sections MATCHES "\\.gnu_debuglink")
    message(FATAL_ERROR "${binary} has no debug link")
  endif()
  execute_process(COMMAND ${OBJDUMP} -Wk "${path}" OUTPUT_VARIABLE links ERROR_VARIABLE errors)
  if(NOT links MATCHES "Found separate debug info file: [^\n]*/bin/${binary}\\.debug")
    message(FATAL_ERROR "objdump does not find the debug file of ${binary}:\n${links}${errors}")
  endif()
  execute_process(COMMAND ${OBJDUMP} -h "${path}.debug" OUTPUT_VARIABLE debug_sections)
  if(NOT debug_sections MATCHES "\\.debug_info" OR NOT debug_sections MATCHES "\\.debug_line")
    message(FATAL_ERROR "${binary}.debug holds no debug information")
  endif()
endforeach()

set(exports
  AttachSoftLumoIpReadOnly DetachSoftLumoIp GetRevisionInformation
  GetSoftLumoIpStackLastProcess GetSoftLumoIpStackPresence
  GetSoftLumoIpStackProcess GetTqzecConfigInformation ReadDataFromSoftLumoIp SetTqzecConfigInformation)
foreach(library TQZEPManagerLib.dll.a TQZEPManagerLib.lib)
  set(path "${PREFIX}/lib/${library}")
  execute_process(COMMAND ${NM} "${path}" OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm cannot read ${library}")
  endif()
  # Import thunks ("T name") and import address slots ("I __imp_name").
  foreach(kind "T " "I __imp_")
    string(REGEX MATCHALL "[0-9a-f]+ ${kind}[A-Za-z_]+" lines "${symbols}")
    set(names "")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[0-9a-f]+ ${kind}" "" name "${line}")
      list(APPEND names "${name}")
    endforeach()
    list(SORT names)
    if(NOT names STREQUAL exports)
      message(FATAL_ERROR "${library}: symbols '${kind}' differ:\n  found:    ${names}\n"
                          "  expected: ${exports}")
    endif()
  endforeach()
  file(STRINGS "${path}" dll_names REGEX "^TQZEPManagerLib\\.dll$")
  if(NOT dll_names)
    message(FATAL_ERROR "${library} does not name TQZEPManagerLib.dll")
  endif()
endforeach()
message(STATUS "install tree, debug links and import libraries as expected")
