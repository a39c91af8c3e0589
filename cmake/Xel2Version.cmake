# Version resources of our executables: a VS_VERSIONINFO blob written by mkversion at build time
# and linked into the section ".xel2.version".
#
# xel2_stamp_version(<target> [VERSION a.b.c.d] [PRODUCT_NAME text] [FILE_DESCRIPTION text]
#                    [COMPANY_NAME text])
#
# VERSION defaults to the project version (missing numbers are 0), PRODUCT_NAME to the target
# name and FILE_DESCRIPTION to the product name. May be called from any folder, also for a
# target made in another one.
#
# The section is not allocated (not loaded into memory): readers take it from the file, and
# objcopy --update-section can replace it with a blob of any size, because no segment or address
# depends on it.

function(xel2_version_four_numbers version out_var)
  string(REPLACE "." ";" parts "${version}")
  list(LENGTH parts count)
  if(count GREATER 4)
    message(FATAL_ERROR "xel2_stamp_version: more than four numbers in '${version}'")
  endif()
  while(count LESS 4)
    list(APPEND parts 0)
    math(EXPR count "${count} + 1")
  endwhile()
  list(JOIN parts "." four)
  set(${out_var} "${four}" PARENT_SCOPE)
endfunction()

function(xel2_stamp_version target)
  cmake_parse_arguments(ARG "" "VERSION;PRODUCT_NAME;FILE_DESCRIPTION;COMPANY_NAME" "" ${ARGN})
  if(NOT ARG_VERSION)
    set(ARG_VERSION "${PROJECT_VERSION}")
  endif()
  xel2_version_four_numbers("${ARG_VERSION}" version)
  if(NOT ARG_PRODUCT_NAME)
    set(ARG_PRODUCT_NAME "${target}")
  endif()
  if(NOT ARG_FILE_DESCRIPTION)
    set(ARG_FILE_DESCRIPTION "${ARG_PRODUCT_NAME}")
  endif()
  set(strings
      --string "ProductName=${ARG_PRODUCT_NAME}"
      --string "FileDescription=${ARG_FILE_DESCRIPTION}"
      --string "FileVersion=${version}"
      --string "ProductVersion=${version}"
      --string "OriginalFilename=$<TARGET_FILE_NAME:${target}>"
      --string "InternalName=$<TARGET_FILE_BASE_NAME:${target}>")
  if(ARG_COMPANY_NAME)
    list(APPEND strings --string "CompanyName=${ARG_COMPANY_NAME}")
  endif()

  set(blob "${CMAKE_CURRENT_BINARY_DIR}/${target}.xel2version")
  add_custom_command(
    OUTPUT "${blob}"
    COMMAND xel2_mkversion --output "${blob}" --file-version "${version}" ${strings}
    DEPENDS xel2_mkversion
    COMMENT "Writing the version resource of ${target}"
    VERBATIM)
  xel2_link_section(${target} version_resource .xel2.version "${blob}")
endfunction()

# xel2_link_section(<target> <kind> <section> <blob>)
# Links the file blob, made by a custom command of the calling folder, into target as the
# unallocated section <section>; <kind> names the helper target and the generated source.
function(xel2_link_section target kind section blob)
  # The blob's rule lives in this folder, so a target here builds it before the stamped
  # target compiles; the object that includes it is rebuilt whenever it changes.
  add_custom_target(${target}_${kind} DEPENDS "${blob}")
  add_dependencies(${target} ${target}_${kind})

  set(source "${CMAKE_CURRENT_BINARY_DIR}/${target}_${kind}.c")
  file(GENERATE OUTPUT "${source}" CONTENT
"/* Generated for ${target}: its section ${section}. */
__asm__(\".pushsection ${section},\\\"\\\",@progbits\\n\"
        \".incbin \\\"${blob}\\\"\\n\"
        \".popsection\\n\");
")
  target_sources(${target} PRIVATE "${source}")
  set_source_files_properties("${source}" TARGET_DIRECTORY ${target}
                              PROPERTIES OBJECT_DEPENDS "${blob}")
endfunction()
