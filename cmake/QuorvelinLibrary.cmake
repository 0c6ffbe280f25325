# quorvelin_folder_library(NAME [EXCLUDE file...] [LINK dep...])
# One static library from the .cpp files of the calling folder (an interface library while the
# folder has none), with the source root on its include path.
function(quorvelin_folder_library name)
  cmake_parse_arguments(ARG "" "" "EXCLUDE;LINK" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${QUORVELIN_SRC} ${CMAKE_CURRENT_BINARY_DIR})
    target_link_libraries(${name} PUBLIC quorvelin_support ${ARG_LINK})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${QUORVELIN_SRC})
    target_link_libraries(${name} INTERFACE quorvelin_support ${ARG_LINK})
  endif()
endfunction()

# quorvelin_folder_tests([CORE] LINK dep...)
# Every *_test.cpp of the calling folder becomes a test program, linked with the tests' own
# library (tests/support): the unit tests of a CORE folder with its core part alone (no X
# server, GTK, WebKit or Tesseract), every other program with all of it. Programs named
# *_x11_test run whole on an X server of their own (Xvfb, openbox, D-Bus session); the others
# are registered case by case. Other .cpp files of the folder are fixtures of that folder.
function(quorvelin_folder_tests)
  cmake_parse_arguments(ARG "CORE" "" "LINK" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB fixtures CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(tests)
    list(REMOVE_ITEM fixtures ${tests})
  endif()
  foreach(source ${tests})
    get_filename_component(name ${source} NAME_WE)
    if(name MATCHES "_x11_test$" AND NOT QUORVELIN_DESKTOP_TESTS)
      continue()
    endif()
    if(ARG_CORE AND NOT name MATCHES "_x11_test$")
      set(test_library quorvelin_test_core)
    else()
      set(test_library quorvelin_test_support)
    endif()
    add_executable(${name} ${source} ${fixtures})
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(${name} PRIVATE ${ARG_LINK} ${test_library} GTest::gtest
      GTest::gmock GTest::gtest_main)
    if(name MATCHES "_x11_test$")
      add_test(NAME ${name} COMMAND ${QUORVELIN_WITH_DESKTOP} $<TARGET_FILE:${name}>)
      # Desktop tests drive windows, focus and key grabs with real time-outs: one at a time
      # keeps a loaded machine from starving them, while the unit tests run beside them.
      set_tests_properties(${name} PROPERTIES ENVIRONMENT "LANG=pt_BR.UTF-8"
        RESOURCE_LOCK desktop TIMEOUT 600)
    else()
      # Each case is registered as program.Suite.Case, so that -R picks a program or a case.
      gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60)
    endif()
  endforeach()
endfunction()
