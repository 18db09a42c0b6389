# Install step: moves the debug information of each installed binary into
# "<file>.debug" beside it and leaves a debug link in the binary, which a
# debugger follows to read a crash report with names and lines.
# Set by the install code before it: TQ_OBJCOPY, TQ_OBJDUMP, TQ_SPLIT_FOLDER,
# TQ_SPLIT_FILES.

foreach(name IN LISTS TQ_SPLIT_FILES)
  set(binary "${TQ_SPLIT_FOLDER}/${name}")
  execute_process(COMMAND ${TQ_OBJDUMP} -h "${binary}"
                  OUTPUT_VARIABLE sections RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot read the sections of ${binary}")
  endif()
  # Installed again over a split binary: it is as it should be already.
  if(NOT sections MATCHES "\\.debug_info")
    message(STATUS "No debug sections: ${binary}")
    continue()
  endif()
  message(STATUS "Debug information: ${binary}.debug")
  # objcopy stamps a PE file with the time it runs unless SOURCE_DATE_EPOCH
  # says otherwise; the binary's own build time keeps installs of one build
  # (and the zip) byte for byte the same.
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(epoch "$ENV{SOURCE_DATE_EPOCH}")
  else()
    file(TIMESTAMP "${binary}" epoch "%s" UTC)
  endif()
  # The link holds the file's name only, so both steps run in its folder.
  foreach(step
      "--only-keep-debug;${name};${name}.debug"
      "--strip-debug;--add-gnu-debuglink=${name}.debug;${name}")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch} ${TQ_OBJCOPY} ${step}
                    WORKING_DIRECTORY "${TQ_SPLIT_FOLDER}"
                    RESULT_VARIABLE status ERROR_VARIABLE errors)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "objcopy ${step} failed: ${errors}")
    endif()
  endforeach()
endforeach()
