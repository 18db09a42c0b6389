# Makes the release archive with cpack and checks that it holds exactly the
# install tree, file for file and byte for byte.
# Usage: cmake -DCPACK= -DCONFIG=<build>/CPackConfig.cmake -DOUT=<folder> -DPREFIX=<install>
#              -P check_release_zip.cmake

file(REMOVE_RECURSE "${OUT}")
execute_process(COMMAND ${CPACK} --config "${CONFIG}" -B "${OUT}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack failed:\n${out}${err}")
endif()
set(zip "${OUT}/TQZEPManagerLib-1.0.0-win64.zip")
if(NOT EXISTS "${zip}")
  file(GLOB made "${OUT}/*.zip")
  message(FATAL_ERROR "no ${zip}; cpack made: ${made}")
endif()

set(unpacked "${OUT}/unpacked")
file(MAKE_DIRECTORY "${unpacked}")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${zip}" WORKING_DIRECTORY "${unpacked}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${zip}")
endif()
file(GLOB_RECURSE in_zip RELATIVE "${unpacked}" "${unpacked}/*")
file(GLOB_RECURSE in_tree RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT in_zip)
list(SORT in_tree)
if(NOT in_zip STREQUAL in_tree)
  message(FATAL_ERROR "the zip differs from the install tree:\n  zip:  ${in_zip}\n"
                      "  tree: ${in_tree}")
endif()
foreach(path IN LISTS in_tree)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${PREFIX}/${path}"
                          "${unpacked}/${path}" RESULT_VARIABLE different)
  if(different)
    message(FATAL_ERROR "${path} in the zip differs from the installed one")
  endif()
endforeach()
message(STATUS "${zip} holds the install tree")
