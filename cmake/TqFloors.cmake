# tq_add_floor(<target> <folder> <sources>...): the static library of one
# floor of the library, built from <folder>/ of the source tree.
#
# Its include directory is a view of its own in the build tree holding one
# link, <folder> -> the source folder, and it passes that view on (PUBLIC):
# a floor sees its own folder and, through the floors it links, those below,
# never one above, so "#include "<upper>/x.h"" fails to build.
function(tq_add_floor target folder)
  add_library(${target} STATIC ${ARGN})
  set(view ${CMAKE_BINARY_DIR}/floors/${folder})
  file(MAKE_DIRECTORY ${view})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${view}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${view})
  target_link_libraries(${target} PRIVATE tqzep_build_options)
endfunction()
