# What `cmake --install` and `cpack` ship, laid out as Windows C libraries
# ship: bin/ (the DLL, the management tool, the stack simulator, each with its
# debug information in a separate file beside it), lib/ (import libraries for
# GNU and Microsoft linkers, the CMake package), include/, share/doc/ (the
# README, CONTRIBUTING.md and the manual).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TQ_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/TQZEPManagerLib)

# The import library for Microsoft's linker, made from the module-definition
# file; the GNU one (TQZEPManagerLib.dll.a) comes from the link itself.
# dlltool names the library's own symbols after the output path it is given,
# so it gets the bare file name, not the build folder.
set(TQ_MS_IMPORT_LIBRARY ${CMAKE_BINARY_DIR}/api/TQZEPManagerLib.lib)
add_custom_command(OUTPUT ${TQ_MS_IMPORT_LIBRARY}
  COMMAND ${CMAKE_DLLTOOL} --machine i386:x86-64
          --input-def ${PROJECT_SOURCE_DIR}/api/TQZEPManagerLib.def
          --dllname TQZEPManagerLib.dll --output-lib TQZEPManagerLib.lib
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/api
  DEPENDS ${PROJECT_SOURCE_DIR}/api/TQZEPManagerLib.def
  COMMENT "Import library for Microsoft's linker: TQZEPManagerLib.lib")
add_custom_target(TQZEPManagerLib_ms_import_library ALL DEPENDS ${TQ_MS_IMPORT_LIBRARY})

install(TARGETS TQZEPManagerLib EXPORT TQZEPManagerLibTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${TQ_MS_IMPORT_LIBRARY} DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/TQZEPManagerLib.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS tqzepctl tqzep-stack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The README is the entry page; the manual (docs/) and CONTRIBUTING.md lie
# beside it, so that its links work in the install tree as in the sources.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CONTRIBUTING.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs DESTINATION ${CMAKE_INSTALL_DOCDIR}
  FILES_MATCHING PATTERN "*.md")

install(EXPORT TQZEPManagerLibTargets
  NAMESPACE TQZEPManagerLib::
  DESTINATION ${TQ_PACKAGE_DIR})
# PATH_VARS: the config names the .lib by the install's own lib/ folder.
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/TQZEPManagerLibConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/TQZEPManagerLibConfig.cmake
  INSTALL_DESTINATION ${TQ_PACKAGE_DIR}
  PATH_VARS CMAKE_INSTALL_LIBDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/TQZEPManagerLibConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_BINARY_DIR}/package/TQZEPManagerLibConfig.cmake
  ${CMAKE_BINARY_DIR}/package/TQZEPManagerLibConfigVersion.cmake
  DESTINATION ${TQ_PACKAGE_DIR})

# Last: the installed binaries lose their debug sections to files beside them.
install(CODE "set(TQ_OBJCOPY \"${CMAKE_OBJCOPY}\")
set(TQ_OBJDUMP \"${CMAKE_OBJDUMP}\")
set(TQ_SPLIT_FILES TQZEPManagerLib.dll tqzepctl.exe tqzep-stack.exe)
set(TQ_SPLIT_FOLDER \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/TqSplitDebug.cmake)

# Authenticode signing (cmake/TqSign.cmake), off by default: a PKCS#12 file
# and the file holding its password sign the installed DLL and programs,
# once their debug information is out (a later change would break the
# signature), and the installer package with its custom-action DLL.
include(${CMAKE_CURRENT_LIST_DIR}/TqSignOptions.cmake)
if(NOT TQ_SIGN_PKCS12 STREQUAL "")
  install(CODE "set(TQ_OSSLSIGNCODE \"${TQ_OSSLSIGNCODE}\")
set(TQ_SIGN_PKCS12 \"${TQ_SIGN_PKCS12}\")
set(TQ_SIGN_PASSWORD_FILE \"${TQ_SIGN_PASSWORD_FILE}\")
set(TQ_SIGN_TIMESTAMP_URL \"${TQ_SIGN_TIMESTAMP_URL}\")
include(\"${CMAKE_CURRENT_LIST_DIR}/TqSign.cmake\")
set(folder \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
tq_sign_files(\"\${folder}/TQZEPManagerLib.dll\" \"\${folder}/tqzepctl.exe\" \"\${folder}/tqzep-stack.exe\")")
endif()

# `cpack` makes TQZEPManagerLib-<version>-win64.zip, whose contents are the
# install tree itself (no folder around it).
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME TQZEPManagerLib)
set(CPACK_PACKAGE_VENDOR Tessaly)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME TQZEPManagerLib-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Lumo/IP software stack management library")
include(CPack)
