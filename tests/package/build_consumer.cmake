# Configures and builds the consumer project against the installed package
# with the same toolchain, and checks that both programs import the DLL at
# load time.
# Usage: cmake -DSOURCE= -DBINARY= -DPREFIX= -DTOOLCHAIN= -DGENERATOR= -DMAKE_PROGRAM=
#              -DOBJDUMP= -P build_consumer.cmake

file(REMOVE_RECURSE "${BINARY}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S "${SOURCE}" -B "${BINARY}" -G "${GENERATOR}"
          "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}" "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}"
          "-DCMAKE_PREFIX_PATH=${PREFIX}" -DCMAKE_BUILD_TYPE=Release
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring the consumer failed:\n${out}${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build "${BINARY}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "building the consumer failed:\n${out}${err}")
endif()

foreach(program tq_consumer tq_consumer_mslib)
  execute_process(COMMAND ${OBJDUMP} -p "${BINARY}/${program}.exe" OUTPUT_VARIABLE dump)
  if(NOT dump MATCHES "DLL Name: TQZEPManagerLib\\.dll")
    message(FATAL_ERROR "${program}.exe does not import TQZEPManagerLib.dll")
  endif()
endforeach()
if(NOT EXISTS "${BINARY}/TQZEPManagerLib.dll")
  message(FATAL_ERROR "the DLL was not put beside the consumer")
endif()
