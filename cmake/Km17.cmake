# Shared build settings: warnings, sanitizers and the test helper.
include(GoogleTest)

add_library(km17_options INTERFACE)
target_compile_options(km17_options INTERFACE -Wall -Wextra -Wpedantic -Wno-unused-parameter)
if(KM17_SANITIZE)
  target_compile_options(km17_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                -fno-sanitize-recover=undefined)
  target_link_options(km17_options INTERFACE -fsanitize=address,undefined)
endif()

# km17_add_library(name SOURCES ... LIBS ...): one static library per source folder.
function(km17_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC km17_options ${ARG_LIBS})
endfunction()

# km17_add_test(name [GUI] SOURCES ... LIBS ...): a GoogleTest program registered with CTest.
# Tests run headless, in English; GUI tests get a QApplication, the others a QCoreApplication.
function(km17_add_test name)
  cmake_parse_arguments(ARG "GUI" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  if(ARG_GUI)
    add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/main_gui.cpp)
    target_link_libraries(${name} PRIVATE Qt6::Widgets)
  else()
    add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/main_core.cpp)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE km17_options GTest::gtest GTest::gmock ${ARG_LIBS})
  # The test mains set the environment themselves (offscreen, English, where the programs are),
  # because a list-valued ENVIRONMENT does not survive test discovery.
  target_compile_definitions(${name} PRIVATE KM17_TEST_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()
