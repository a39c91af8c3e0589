# Run by xel2_ship after each link:
#   cmake -DFILE=... -DOBJCOPY=... -DREADELF=... -DSECTIONS=a;b -P Xel2StripFile.cmake
# Writes FILE.debug with the debug information, strips FILE down to what it needs to run plus
# SECTIONS, links it to FILE.debug, and fails when one of SECTIONS the file had is gone.

# Those of SECTIONS that the ELF file has.
function(xel2_sections_of file out_var)
  execute_process(COMMAND ${READELF} --section-headers --wide ${file}
                  OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "xel2_ship: cannot read the sections of ${file}")
  endif()
  set(present)
  foreach(section IN LISTS SECTIONS)
    string(REPLACE "." "\\." pattern "${section}")
    if(headers MATCHES "] ${pattern} ")
      list(APPEND present ${section})
    endif()
  endforeach()
  set(${out_var} "${present}" PARENT_SCOPE)
endfunction()

xel2_sections_of("${FILE}" before)
set(keep)
foreach(section IN LISTS SECTIONS)
  list(APPEND keep --keep-section=${section})
endforeach()
get_filename_component(name "${FILE}" NAME)
get_filename_component(folder "${FILE}" DIRECTORY)
# Run in the file's folder, so that the debug link names the .debug file without a path.
execute_process(COMMAND ${OBJCOPY} --only-keep-debug ${name} ${name}.debug
                COMMAND_ERROR_IS_FATAL ANY WORKING_DIRECTORY "${folder}")
execute_process(COMMAND ${OBJCOPY} --strip-all ${keep} --add-gnu-debuglink=${name}.debug ${name}
                COMMAND_ERROR_IS_FATAL ANY WORKING_DIRECTORY "${folder}")
xel2_sections_of("${FILE}" after)
if(NOT before STREQUAL after)
  message(FATAL_ERROR "xel2_ship: stripping ${FILE} lost sections: it had '${before}', "
                      "it has '${after}'")
endif()
