# Project-wide helpers: every module library, test and fuzz target is made here so that
# warnings, sanitizers and include roots are the same everywhere.

set(XEL2_SRC_ROOT ${PROJECT_SOURCE_DIR}/src)

function(xel2_target_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(XEL2_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                                             -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# xel2_add_library(NAME <module> [SRCS files...] [DEPS targets...])
# Without SRCS every .cpp of the module's folder is compiled. DEPS are public: a module's
# headers may use the headers of the modules it depends on, and those are always lower layers.
function(xel2_add_library)
  cmake_parse_arguments(ARG "" "NAME" "SRCS;DEPS" ${ARGN})
  if(NOT ARG_SRCS)
    file(GLOB ARG_SRCS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  set(target xel2_${ARG_NAME})
  if(NOT ARG_SRCS)
    # A module of headers only.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${XEL2_SRC_ROOT})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${target} STATIC ${ARG_SRCS})
  target_include_directories(${target} PUBLIC ${XEL2_SRC_ROOT})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  xel2_target_options(${target})
endfunction()

# xel2_add_test(NAME <name> SRCS files... [DEPS targets...] [PROPERTIES name value...])
# One executable per test file keeps a broken or slow test from holding the others hostage.
# PROPERTIES are set on each of its tests besides the timeout.
function(xel2_add_test)
  cmake_parse_arguments(ARG "" "NAME" "SRCS;DEPS;PROPERTIES" ${ARGN})
  set(target test_${ARG_NAME})
  add_executable(${target} ${ARG_SRCS})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  xel2_target_options(${target})
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ${ARG_PROPERTIES})
endfunction()

# xel2_add_module_tests(MODULE <module> DEPS targets... [EXCEPT files...])
# Every <name>_test.cpp in the current folder but those of EXCEPT (made by the caller with
# options of their own) becomes test_<module>_<name>.
function(xel2_add_module_tests)
  cmake_parse_arguments(ARG "" "MODULE" "DEPS;EXCEPT" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(src IN LISTS ARG_EXCEPT)
    list(REMOVE_ITEM tests ${CMAKE_CURRENT_SOURCE_DIR}/${src})
  endforeach()
  foreach(src IN LISTS tests)
    get_filename_component(name ${src} NAME_WE)
    string(REGEX REPLACE "_test$" "" name ${name})
    xel2_add_test(NAME ${ARG_MODULE}_${name} SRCS ${src} DEPS ${ARG_DEPS})
  endforeach()
endfunction()

# xel2_add_fuzz(NAME <name> SRCS files... DEPS targets... [CORPUS folder])
# The sources define LLVMFuzzerTestOneInput. Always built as a bounded random-input test run
# by ctest (seeded from CORPUS when given); with XEL2_FUZZ and clang also as a real libFuzzer
# executable.
function(xel2_add_fuzz)
  cmake_parse_arguments(ARG "" "NAME;CORPUS" "SRCS;DEPS" ${ARGN})
  set(target fuzzcheck_${ARG_NAME})
  add_executable(${target} ${ARG_SRCS} ${PROJECT_SOURCE_DIR}/tests/fuzz/bounded_driver.cpp)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS})
  xel2_target_options(${target})
  add_test(NAME fuzzcheck.${ARG_NAME} COMMAND ${target} ${ARG_CORPUS})
  set_tests_properties(fuzzcheck.${ARG_NAME} PROPERTIES TIMEOUT 300)
  if(XEL2_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_executable(fuzz_${ARG_NAME} ${ARG_SRCS})
    target_link_libraries(fuzz_${ARG_NAME} PRIVATE ${ARG_DEPS})
    target_compile_options(fuzz_${ARG_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(fuzz_${ARG_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  endif()
endfunction()
