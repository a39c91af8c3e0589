# What a release ships: every client of an installation downloads the executables and libraries
# at each update, so the release build strips them and keeps their debug information apart, in
# NAME.debug beside each built file (for crash analysis; gdb finds it through the debug link).
# The sanitized and debug builds keep their symbols.
#
# xel2_ship(<target>)
#
# Keeps the unallocated sections our own readers take from the file (the version resource, the
# type library), and the build fails when one of those the file had is gone afterwards.

if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$" AND NOT XEL2_SANITIZE)
  set(XEL2_SPLIT_DEBUG_DEFAULT ON)
else()
  set(XEL2_SPLIT_DEBUG_DEFAULT OFF)
endif()
option(XEL2_SPLIT_DEBUG "Strip the shipped executables and libraries, debug information apart"
       ${XEL2_SPLIT_DEBUG_DEFAULT})

function(xel2_ship target)
  if(NOT XEL2_SPLIT_DEBUG)
    return()
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DFILE=$<TARGET_FILE:${target}> -DOBJCOPY=${CMAKE_OBJCOPY}
            -DREADELF=${CMAKE_READELF} "-DSECTIONS=.xel2.version;.xel2.typelib"
            -P ${PROJECT_SOURCE_DIR}/cmake/Xel2StripFile.cmake
    COMMENT "Stripping ${target}, its debug information to $<TARGET_FILE_NAME:${target}>.debug"
    VERBATIM)
endfunction()
