# Post-link step: enters a binary's delay-import descriptors in the Delay
# Import Directory of its PE header.
#
# binutils 2.40's ld links the descriptors of dlltool's delay-import
# libraries (each DLL's in a section .text$2, which the linker's sort keeps
# together; util/delay_load.cpp adds the empty descriptor that ends them, in
# .text$3) and the runtime's helper finds each by symbol, but ld leaves the
# header's entry empty. The loader does not need it; tools that list a
# binary's delay imports read it. A linker that fills the entry in itself
# leaves nothing to do here.
#
# The entry is written in place, then objcopy rewrites the file so that the
# header's checksum covers it, keeping the link's time stamp.
# Usage: cmake -DNM= -DOBJDUMP= -DOBJCOPY= -DBINARY= -P TqDelayImportDirectory.cmake

set(descriptor_size 32) # sizeof(ImgDelayDescr)
set(directory_index 13) # IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT

execute_process(COMMAND ${OBJDUMP} -p ${BINARY} OUTPUT_VARIABLE header RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump cannot read ${BINARY}")
endif()
if(NOT header MATCHES "ImageBase[ \t]+([0-9a-fA-F]+)")
  message(FATAL_ERROR "${BINARY}: no image base in objdump's output")
endif()
math(EXPR image_base "0x${CMAKE_MATCH_1}")
if(header MATCHES "Entry d ([0-9a-fA-F]+) ([0-9a-fA-F]+) Delay Import Directory")
  math(EXPR present "0x${CMAKE_MATCH_1}")
  if(NOT present EQUAL 0)
    message(STATUS "${BINARY}: the linker filled the delay import directory in")
    return()
  endif()
endif()

execute_process(COMMAND ${NM} ${BINARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm cannot read ${BINARY}")
endif()
string(REGEX MATCHALL "[0-9a-fA-F]+ [A-Za-z] __DELAY_IMPORT_DESCRIPTOR_[A-Za-z0-9_]+"
       descriptors "${symbols}")
if(NOT descriptors)
  return() # nothing delay-loaded
endif()
if(NOT symbols MATCHES "([0-9a-fA-F]+) [A-Za-z] tqzep_delay_import_descriptor_end")
  message(FATAL_ERROR "${BINARY}: delay imports without the descriptor that ends them")
endif()
math(EXPR end_rva "0x${CMAKE_MATCH_1} - ${image_base}")

set(rvas "")
foreach(line IN LISTS descriptors)
  string(REGEX MATCH "^[0-9a-fA-F]+" address "${line}")
  math(EXPR rva "0x${address} - ${image_base}")
  list(APPEND rvas ${rva})
endforeach()
list(SORT rvas COMPARE NATURAL)
list(GET rvas 0 first)
list(LENGTH rvas count)
# The runtime's helper takes each descriptor by itself; a tool reads them as
# one array up to the empty one, so they must follow each other without gaps.
set(expected ${first})
foreach(rva IN LISTS rvas)
  if(NOT rva EQUAL expected)
    message(FATAL_ERROR "${BINARY}: delay-import descriptors are not one array: ${rvas}")
  endif()
  math(EXPR expected "${expected} + ${descriptor_size}")
endforeach()
if(NOT end_rva EQUAL expected)
  message(FATAL_ERROR "${BINARY}: the empty descriptor (at ${end_rva}) is not right after the others (${rvas})")
endif()
math(EXPR size "(${count} + 1) * ${descriptor_size}")

# Little-endian unsigned values of the file.
function(read_le offset length out)
  file(READ ${BINARY} hex OFFSET ${offset} LIMIT ${length} HEX)
  set(value 0)
  math(EXPR last "${length} - 1")
  foreach(i RANGE 0 ${last})
    math(EXPR at "${i} * 2")
    string(SUBSTRING "${hex}" ${at} 2 byte)
    math(EXPR value "${value} + (0x${byte} << (${i} * 8))")
  endforeach()
  set(${out} ${value} PARENT_SCOPE)
endfunction()

read_le(60 4 pe_offset) # e_lfanew
read_le(${pe_offset} 4 signature)
math(EXPR optional_header "${pe_offset} + 24")
read_le(${optional_header} 2 magic)
math(EXPR rva_count_at "${optional_header} + 108")
read_le(${rva_count_at} 4 rva_count)
if(NOT signature EQUAL 0x4550 OR NOT magic EQUAL 0x20b OR rva_count LESS_EQUAL directory_index)
  message(FATAL_ERROR "${BINARY}: not a PE32+ image with a delay import directory entry")
endif()
math(EXPR timestamp_at "${pe_offset} + 8")
read_le(${timestamp_at} 4 timestamp)
math(EXPR entry_at "${optional_header} + 112 + ${directory_index} * 8")

set(bytes "")
foreach(value IN ITEMS ${first} ${size})
  foreach(shift 0 8 16 24)
    math(EXPR byte "(${value} >> ${shift}) & 0xFF" OUTPUT_FORMAT HEXADECIMAL)
    string(REGEX REPLACE "^0x" "" byte "${byte}")
    string(LENGTH "${byte}" digits)
    if(digits EQUAL 1)
      set(byte "0${byte}")
    endif()
    string(APPEND bytes "\\x${byte}")
  endforeach()
endforeach()
execute_process(COMMAND printf "${bytes}"
                COMMAND dd of=${BINARY} bs=1 seek=${entry_at} count=8 conv=notrunc status=none
                RESULTS_VARIABLE status)
if(NOT status STREQUAL "0;0")
  message(FATAL_ERROR "${BINARY}: the delay import directory entry could not be written")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${timestamp} ${OBJCOPY} ${BINARY}
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objcopy cannot rewrite ${BINARY}: ${errors}")
endif()

execute_process(COMMAND ${OBJDUMP} -p ${BINARY} OUTPUT_VARIABLE header)
math(EXPR first_hex "${first}" OUTPUT_FORMAT HEXADECIMAL)
math(EXPR size_hex "${size}" OUTPUT_FORMAT HEXADECIMAL)
string(REGEX MATCH "Entry d ([0-9a-fA-F]+) ([0-9a-fA-F]+) Delay Import Directory" line "${header}")
math(EXPR written_rva "0x${CMAKE_MATCH_1}")
math(EXPR written_size "0x${CMAKE_MATCH_2}")
if(NOT written_rva EQUAL first OR NOT written_size EQUAL size)
  message(FATAL_ERROR "${BINARY}: the delay import directory reads ${line}")
endif()
message(STATUS "${BINARY}: delay import directory at ${first_hex}, ${count} DLLs (${size_hex} bytes)")
