# Runs `promtool check metrics` on every metrics text tqzepctl_tests left in
# SAMPLES; a lint finding fails the check as an error does.
# Usage: cmake -DPROMTOOL=<promtool> -DSAMPLES=<folder> -P check_metrics_samples.cmake

if(NOT PROMTOOL)
  message(FATAL_ERROR "promtool not found: run tools/scripts/install-deps.sh (package prometheus)")
endif()
file(GLOB samples "${SAMPLES}/*.prom")
set(expected area.prom corrupted-records.prom missing-area.prom no-dll.prom)
set(found "")
foreach(sample IN LISTS samples)
  get_filename_component(name "${sample}" NAME)
  list(APPEND found "${name}")
endforeach()
list(SORT found)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "metrics samples differ:\n  found:    ${found}\n  expected: ${expected}")
endif()
foreach(sample IN LISTS samples)
  execute_process(COMMAND ${PROMTOOL} check metrics INPUT_FILE "${sample}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "promtool check metrics ${sample} failed (${status}):\n${out}${err}")
  endif()
  message(STATUS "${sample}: promtool found nothing")
endforeach()
