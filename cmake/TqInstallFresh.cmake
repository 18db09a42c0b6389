# Installs the build into an empty PREFIX, as a release would be laid out.
# Usage: cmake -DBUILD=<build tree> -DPREFIX=<folder> -P TqInstallFresh.cmake
# (or include() it with both set)

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${out}${err}")
endif()
