# ostrafin_module(<target>
#     [LABEL <ctest label>]          default: the target name
#     [DEPS <libraries>...]          linked PUBLIC into the module
#     [TEST_DEPS <libraries>...]     linked into the module's test program only
#     [EXCLUDE <regex>...])          sources of the folder left out of the module
#
# Builds every *.cpp of the calling folder except *_test.cpp into a static
# library, and every *_test.cpp into one GoogleTest program whose cases are
# registered with CTest one by one.  New files are picked up without editing
# any CMakeLists.txt.  A module that links Qt (directly or through one of
# the Qt modules) runs Qt's moc over its sources; the Qt-free ones do not.
set(OSTRAFIN_QT_DEPS "Qt6::|^platform_ui$|^platform_report$|^engine_dialogs$|^toolkit_qt$")

function(ostrafin_uses_qt out)
  set(uses OFF)
  foreach(dep IN LISTS ARGN)
    if(dep MATCHES "${OSTRAFIN_QT_DEPS}")
      set(uses ON)
    endif()
  endforeach()
  set(${out} ${uses} PARENT_SCOPE)
endfunction()

function(ostrafin_module name)
  cmake_parse_arguments(M "" "LABEL" "DEPS;TEST_DEPS;EXCLUDE" ${ARGN})
  if(NOT M_LABEL)
    set(M_LABEL ${name})
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "_test\\.cpp$")
  foreach(rx IN LISTS M_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${rx}")
  endforeach()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)

  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${M_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${M_DEPS})
  endif()

  ostrafin_uses_qt(lib_qt ${M_DEPS})
  ostrafin_uses_qt(tests_qt ${M_DEPS} ${M_TEST_DEPS})
  if(srcs AND lib_qt)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()

  if(tests AND BUILD_TESTING)
    add_executable(${name}_tests ${tests})
    if(tests_qt)
      set_target_properties(${name}_tests PROPERTIES AUTOMOC ON)
    endif()
    target_link_libraries(${name}_tests PRIVATE ${name} ${M_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name}_tests PRIVATE
      OSTRAFIN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      OSTRAFIN_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/testdata")
    gtest_discover_tests(${name}_tests
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS ${M_LABEL}
                 ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8")
  endif()
endfunction()
