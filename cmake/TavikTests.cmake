# One GoogleTest executable per test folder, registered with CTest as one test.
# DESKTOP runs it inside scripts/with-desktop (a private Xvfb and PulseAudio server).
file(GLOB TAVIK_SUPPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
add_library(test_support STATIC ${TAVIK_SUPPORT_SOURCES})
target_include_directories(test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(test_support PUBLIC GTest::gtest Qt6::Core)
target_compile_definitions(test_support PUBLIC
  TAVIK_SOURCE_DIR="${CMAKE_SOURCE_DIR}" TAVIK_BINARY_DIR="${CMAKE_BINARY_DIR}")

function(tavik_test_folder folder)
  cmake_parse_arguments(T "DESKTOP" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp)
  if(NOT TAVIK_HOTKEYS_X11)
    list(FILTER sources EXCLUDE REGEX "/hotkeys[^/]*\\.cpp$") # without a backend every grab fails
  endif()
  set(target ${folder}_tests)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${T_LIBS} test_support GTest::gtest GTest::gmock Qt6::Test)
  if(NOT EXISTS ${CMAKE_SOURCE_DIR}/tests/${folder}/main.cpp)
    target_link_libraries(${target} PRIVATE GTest::gtest_main)
  endif()
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  if(T_DESKTOP)
    add_test(NAME ${folder} COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-desktop $<TARGET_FILE:${target}>)
  else()
    add_test(NAME ${folder} COMMAND ${target})
  endif()
  set_tests_properties(${folder} PROPERTIES TIMEOUT 1500)
endfunction()

# Small programs that tests start as other X clients or sources (tests/tools/NAME.cpp -> NAME).
file(GLOB TAVIK_TEST_TOOLS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/tools/*.cpp)
foreach(source ${TAVIK_TEST_TOOLS})
  get_filename_component(name ${source} NAME_WE)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE Qt6::Core Qt6::Gui Qt6::Widgets PkgConfig::XCB)
endforeach()
