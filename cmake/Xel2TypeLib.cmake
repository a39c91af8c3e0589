# Type libraries of our component libraries: the text written by mktypelib at build time and
# linked into the section ".xel2.typelib", so the class table can read a library's classes from
# the file without loading it.
#
# xel2_stamp_typelib(<target> LIBRARY <name> [COCLASS <Name> <{GUID}>]...
#                    [INTERFACE <Name> <{GUID}>]...)
#
# Descriptions keep their order: component classes first, then interfaces. Names are letters,
# digits and "_"; identifiers are braced. May be called from any folder, also for a target made
# in another one. Like the version resource, the section is not allocated.

function(xel2_stamp_typelib target)
  cmake_parse_arguments(ARG "" "LIBRARY" "COCLASS;INTERFACE" ${ARGN})
  if(NOT ARG_LIBRARY)
    message(FATAL_ERROR "xel2_stamp_typelib: LIBRARY is required")
  endif()
  set(descriptions)
  foreach(kind IN ITEMS COCLASS INTERFACE)
    list(LENGTH ARG_${kind} count)
    math(EXPR odd "${count} % 2")
    if(odd)
      message(FATAL_ERROR "xel2_stamp_typelib: ${kind} takes a name and an identifier")
    endif()
    string(TOLOWER "--${kind}" flag)
    set(rest ${ARG_${kind}})
    while(rest)
      list(POP_FRONT rest name guid)
      list(APPEND descriptions ${flag} ${name} ${guid})
    endwhile()
  endforeach()

  set(text "${CMAKE_CURRENT_BINARY_DIR}/${target}.xel2typelib")
  add_custom_command(
    OUTPUT "${text}"
    COMMAND xel2_mktypelib --output "${text}" --library "${ARG_LIBRARY}" ${descriptions}
    DEPENDS xel2_mktypelib
    COMMENT "Writing the type library of ${target}"
    VERBATIM)
  xel2_link_section(${target} type_library .xel2.typelib "${text}")
endfunction()
