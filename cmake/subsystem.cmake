# One static library per subsystem folder, holding every .cpp in it. The files named after
# SCREEN (what draws on the console) go to a second library, varnolik_<name>_screen, so that the
# companion, which links the model alone, never links the console.
function(varnolik_subsystem name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SCREEN")
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  list(FILTER sources EXCLUDE REGEX "/terminal_[a-z_]*\\.cpp$")
  set(screen_sources)
  foreach(file ${arg_SCREEN})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${file})
    list(APPEND screen_sources ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  endforeach()
  if(sources)
    set(scope PUBLIC)
    add_library(varnolik_${name} STATIC ${sources})
  else()
    # A subsystem with headers only so far.
    set(scope INTERFACE)
    add_library(varnolik_${name} INTERFACE)
  endif()
  target_include_directories(varnolik_${name} ${scope} ${PROJECT_SOURCE_DIR}/src)
  if(arg_UNPARSED_ARGUMENTS)
    target_link_libraries(varnolik_${name} ${scope} ${arg_UNPARSED_ARGUMENTS})
  endif()
  if(screen_sources)
    add_library(varnolik_${name}_screen STATIC ${screen_sources})
    target_link_libraries(varnolik_${name}_screen PUBLIC varnolik_${name} varnolik_console)
  endif()
endfunction()

# One GoogleTest binary per test folder, holding every .cpp in it.
function(varnolik_test_binary name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name}_tests ${sources})
  target_link_libraries(${name}_tests PRIVATE ${ARGN} GTest::gtest_main)
  target_compile_definitions(${name}_tests PRIVATE
    VARNOLIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VARNOLIK_FIXTURE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fixtures")
  # Journals and recovery copies of the tests' saves go to the build tree, never to the home
  # directory of whoever runs them.
  gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120
    ENVIRONMENT "XDG_STATE_HOME=${PROJECT_BINARY_DIR}/test-state")
endfunction()

# Each test_*.py of the calling folder as one ctest test, LABEL.<file name> with that label, run
# by PYTHON in the folder, with the environment settings that follow (NAME=value ...).
function(varnolik_python_tests label python timeout)
  file(GLOB test_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.py)
  foreach(test_file ${test_files})
    get_filename_component(test_name ${test_file} NAME_WE)
    add_test(NAME ${label}.${test_name}
      COMMAND ${python} ${test_file}
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    set_tests_properties(${label}.${test_name} PROPERTIES
      LABELS ${label}
      TIMEOUT ${timeout}
      ENVIRONMENT "${ARGN}")
  endforeach()
endfunction()
