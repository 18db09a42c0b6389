# Configures and builds the consumer project against the installed package
# with the same toolchain, and checks that every program imports the DLL at
# load time; a request for another major version must be refused.
# The program for Microsoft's linker is compiled and linked on the command
# line, as a user of cl and link.exe would, against the installed files only.
# Usage: cmake -DSOURCE= -DBINARY= -DPREFIX= -DTOOLCHAIN= -DGENERATOR= -DMAKE_PROGRAM=
#              -DOBJDUMP= -DCLANG= -DLLD_LINK= -DKERNEL32= -P build_consumer.cmake

function(configure_consumer binary wants)
  file(REMOVE_RECURSE "${binary}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S "${SOURCE}" -B "${binary}" -G "${GENERATOR}"
            "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}" "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}"
            "-DCMAKE_PREFIX_PATH=${PREFIX}" -DCMAKE_BUILD_TYPE=Release
            "-DTQ_CONSUMER_WANTS=${wants}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(status "${status}" PARENT_SCOPE)
  set(output "${out}${err}" PARENT_SCOPE)
endfunction()

# Another major version, newer or older, is refused.
foreach(other 2.0 0.9)
  configure_consumer("${BINARY}-${other}" ${other})
  string(REPLACE "." "\\." other_pattern "${other}")
  if(status EQUAL 0 OR NOT output MATCHES "requested version \"${other_pattern}\""
     OR NOT output MATCHES "TQZEPManagerLibConfig\\.cmake, version: 1\\.0\\.0")
    message(FATAL_ERROR "a request for version ${other} was not refused:\n${output}")
  endif()
  file(REMOVE_RECURSE "${BINARY}-${other}")
endforeach()
configure_consumer("${BINARY}" 1.0)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring the consumer failed:\n${output}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build "${BINARY}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "building the consumer failed:\n${out}${err}")
endif()

# A consumer whose own toolchain file lets find_package search only below its
# find roots, with the install folder among them and no CMAKE_PREFIX_PATH
# (the file that docs/library.md shows).
set(root_only "${BINARY}-root-only")
file(REMOVE_RECURSE "${root_only}")
configure_file("${SOURCE}/root-only-toolchain.cmake.in" "${root_only}-toolchain.cmake" @ONLY)
execute_process(
  COMMAND ${CMAKE_COMMAND} -S "${SOURCE}" -B "${root_only}" -G "${GENERATOR}"
          "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}"
          "-DCMAKE_TOOLCHAIN_FILE=${root_only}-toolchain.cmake" -DCMAKE_BUILD_TYPE=Release
          -DTQ_CONSUMER_WANTS=1.0
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(STRINGS "${root_only}/CMakeCache.txt" found_dir REGEX "^TQZEPManagerLib_DIR:")
if(NOT status EQUAL 0 OR NOT found_dir STREQUAL "TQZEPManagerLib_DIR:PATH=${PREFIX}/lib/cmake/TQZEPManagerLib")
  message(FATAL_ERROR "the consumer with find roots only did not find the package in ${PREFIX}:\n"
                      "${found_dir}\n${out}${err}")
endif()
file(REMOVE_RECURSE "${root_only}")
file(REMOVE "${root_only}-toolchain.cmake")

foreach(tool CLANG LLD_LINK KERNEL32)
  if(NOT EXISTS "${${tool}}")
    message(FATAL_ERROR "${tool} not found (\"${${tool}}\"): install clang and lld "
                        "(tools/scripts/install-deps.sh does)")
  endif()
endforeach()
set(mslink_object "${BINARY}/consumer_mslink.obj")
foreach(step
    "${CLANG};--target=x86_64-pc-windows-msvc;-ffreestanding;-O2;-Wall;-Werror;-I${PREFIX}/include;-c;${SOURCE}/consumer_mslink.c;-o;${mslink_object}"
    "${LLD_LINK};/nologo;/nodefaultlib;/subsystem:console;/entry:consumer_entry;/out:${BINARY}/tq_consumer_mslink.exe;${mslink_object};${PREFIX}/lib/TQZEPManagerLib.lib;${KERNEL32}")
  execute_process(COMMAND ${step} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "building the consumer for Microsoft's linker failed:\n${step}\n${out}${err}")
  endif()
endforeach()

foreach(program tq_consumer tq_consumer_mslib tq_consumer_mslink)
  execute_process(COMMAND ${OBJDUMP} -p "${BINARY}/${program}.exe" OUTPUT_VARIABLE dump)
  if(NOT dump MATCHES "DLL Name: TQZEPManagerLib\\.dll")
    message(FATAL_ERROR "${program}.exe does not import TQZEPManagerLib.dll")
  endif()
endforeach()
if(NOT EXISTS "${BINARY}/TQZEPManagerLib.dll")
  message(FATAL_ERROR "the DLL was not put beside the consumer")
endif()
