# System DLLs that the library loads on the first call that needs them, not
# with itself. Each serves a call or three that most hosts never make (the
# installer log's message box, the account utilities), yet loading them with
# the library was most of its load time, and USER32 makes a service a GUI
# process. KERNEL32, ADVAPI32 and the C runtime
# stay load-time imports. A DLL whose last call goes leaves this list, with its
# .def file and its stand-ins in util/delay_load.cpp.
#
# Each DLL gets a delay-import library made by dlltool from its .def file in
# cmake/delay-load/ (the functions the library takes from it), or with lld a
# short import library and --delayload; the linker binds those calls to stubs
# that call the runtime's __delayLoadHelper2 (in mingw-w64's libmingwex) on
# first use. util/delay_load.cpp holds the helper's
# hooks: the DLL is loaded from the system folder only, and a DLL or function
# that cannot be had gives the call's own failure instead of an exception.
set(TQZEP_DELAY_LOADED_DLLS user32 netapi32)

set(tq_delay_folder ${CMAKE_BINARY_DIR}/delay-load)
file(MAKE_DIRECTORY ${tq_delay_folder})
set(tq_delay_libraries "")
set(tq_delay_options "")
foreach(dll IN LISTS TQZEP_DELAY_LOADED_DLLS)
  set(def ${CMAKE_CURRENT_LIST_DIR}/delay-load/${dll}.def)
  if(TQ_LINKER_IS_LLD)
    # lld makes the delay-import stubs and fills the PE header's directory
    # itself, for the DLLs named by --delayload. It does so only for short
    # import libraries: dlltool's delay-import libraries put the address table
    # in .idata$5, which lld merges into read-only .rdata, so the first call
    # would crash when the helper writes the resolved address there.
    file(STRINGS ${def} library_line REGEX "^LIBRARY ")
    string(REGEX REPLACE "^LIBRARY +" "" dll_name "${library_line}")
    set(library ${tq_delay_folder}/lib${dll}_short.a)
    add_custom_command(OUTPUT ${library}
      COMMAND ${CMAKE_DLLTOOL} -m i386:x86-64 -d ${def} -l lib${dll}_short.a
      WORKING_DIRECTORY ${tq_delay_folder}
      DEPENDS ${def}
      COMMENT "Short import library for ${dll}.dll, delay-loaded by lld")
    list(APPEND tq_delay_options "LINKER:--delayload=${dll_name}")
  else()
    set(library ${tq_delay_folder}/lib${dll}_delay.a)
    add_custom_command(OUTPUT ${library}
      COMMAND ${CMAKE_DLLTOOL} --machine i386:x86-64 --input-def ${def}
              --output-delaylib lib${dll}_delay.a
      WORKING_DIRECTORY ${tq_delay_folder}
      DEPENDS ${def}
      COMMENT "Delay-import library for ${dll}.dll")
  endif()
  list(APPEND tq_delay_libraries ${library})
endforeach()
add_custom_target(tqzep_delay_libraries DEPENDS ${tq_delay_libraries})

# What links the library's code links these too. The hooks must come from
# util/delay_load.cpp, not from the runtime's empty defaults: named undefined
# from the start, the linker takes them from the library's archive, which it
# reads before the runtime's.
add_library(tqzep_delay_imports INTERFACE)
target_link_libraries(tqzep_delay_imports INTERFACE ${tq_delay_libraries})
target_link_options(tqzep_delay_imports INTERFACE ${tq_delay_options}
  "LINKER:--undefined=__pfnDliNotifyHook2" "LINKER:--undefined=__pfnDliFailureHook2")
add_dependencies(tqzep_delay_imports tqzep_delay_libraries)

# tq_fill_delay_import_directory(<target>): after the link, enters the
# binary's delay-import descriptors in its PE header (see the script).
function(tq_fill_delay_import_directory target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DOBJDUMP=${CMAKE_OBJDUMP}
            -DOBJCOPY=${CMAKE_OBJCOPY} -DBINARY=$<TARGET_FILE:${target}>
            -P ${PROJECT_SOURCE_DIR}/cmake/TqDelayImportDirectory.cmake
    VERBATIM)
endfunction()
