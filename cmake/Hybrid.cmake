# hybrid_library(NAME <target> [LAYER <interface target>] LINK <libs...>)
# A static library of the .cpp files in the calling folder. When LAYER is given, the library also joins
# that layer's interface target (platform, kestrin, norvik, app, plugins).
function(hybrid_library)
  cmake_parse_arguments(ARG "" "NAME;LAYER" "LINK" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${ARG_NAME} STATIC ${sources})
  target_include_directories(${ARG_NAME} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_LINK})
  if(ARG_LAYER)
    if(NOT TARGET ${ARG_LAYER})
      add_library(${ARG_LAYER} INTERFACE)
    endif()
    target_link_libraries(${ARG_LAYER} INTERFACE ${ARG_NAME})
  endif()
endfunction()

# One GoogleTest executable from the .cpp files in the calling folder.
function(_hybrid_test_executable name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${sources})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARGN} hybrid_test_support GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    HYBRID_SOURCE_DIR="${CMAKE_SOURCE_DIR}" HYBRID_BINARY_DIR="${CMAKE_BINARY_DIR}")
endfunction()

# hybrid_unit_test(NAME <target> LINK <libs...>)
# A GoogleTest executable registered with CTest under the label "unit". Unit tests need no display.
function(hybrid_unit_test)
  cmake_parse_arguments(ARG "" "NAME" "LINK" ${ARGN})
  _hybrid_test_executable(${ARG_NAME} ${ARG_LINK})
  add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME})
  set_tests_properties(${ARG_NAME} PROPERTIES LABELS unit TIMEOUT 300)
endfunction()

# hybrid_e2e_test(NAME <target> LINK <libs...> [DEPENDS <executables...>] [OWN_DISPLAY])
# An end-to-end GoogleTest executable, run by CTest under a virtual display (label "e2e").
# OWN_DISPLAY: the tests send real input (clicks, key presses), so they always get a virtual display
# of their own, even when DISPLAY names one that other programs share.
function(hybrid_e2e_test)
  cmake_parse_arguments(ARG "OWN_DISPLAY" "NAME" "LINK;DEPENDS" ${ARGN})
  _hybrid_test_executable(${ARG_NAME} ${ARG_LINK})
  if(ARG_DEPENDS)
    add_dependencies(${ARG_NAME} ${ARG_DEPENDS})
  endif()
  set(display ${CMAKE_SOURCE_DIR}/scripts/with-display)
  if(ARG_OWN_DISPLAY)
    list(APPEND display --own)
  endif()
  add_test(NAME ${ARG_NAME} COMMAND ${display} $<TARGET_FILE:${ARG_NAME}>)
  set_tests_properties(${ARG_NAME} PROPERTIES LABELS e2e TIMEOUT 600)
endfunction()
