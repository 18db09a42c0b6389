# Makes the release archive with cpack and checks that it holds exactly the
# install tree, file for file and byte for byte, the documentation with it.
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
# The documentation beside the README: the entry page, the contributors'
# guide and every page of the manual, and nothing else.
set(expected_docs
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
set(docs_in_zip ${in_zip})
list(FILTER docs_in_zip INCLUDE REGEX "^share/doc/")
if(NOT docs_in_zip STREQUAL expected_docs)
  message(FATAL_ERROR "the zip's documentation differs:\n  zip:      ${docs_in_zip}\n"
                      "  expected: ${expected_docs}")
endif()
foreach(path IN LISTS in_tree)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${PREFIX}/${path}"
                          "${unpacked}/${path}" RESULT_VARIABLE different)
  if(different)
    message(FATAL_ERROR "${path} in the zip differs from the installed one")
  endif()
endforeach()
message(STATUS "${zip} holds the install tree")
