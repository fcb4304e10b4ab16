# Helpers shared by every folder of the tree.
#
#   lv_library(NAME <target> [SOURCES ...] [LIBS ...])
#     A static library from the given sources, or from every *.cpp/*.h of the folder when
#     SOURCES is left out (an interface library while the folder has no code). The project root is on the include path, so headers are included
#     as "platform/rtl/format.h".
#
#   lv_test(NAME <target> [SOURCES ...] LIBS ...)
#     A GoogleTest executable registered with CTest. Widgets run offscreen.
#
#   lv_benchmark(NAME <target> [SOURCES ...] LIBS ...)
#     A Google Benchmark program (built when the library is installed; never run by tests).
#
#   lv_fuzzer(NAME <target> SOURCES ... LIBS ... [CORPUS dir])
#     With clang: a libFuzzer target. With any other compiler: the same entry point driven
#     by a small main that replays the corpus folder, registered as a test.

# Precompiled headers: the Qt and standard headers most sources include, made once for each
# kind of target and reused by all targets of that kind (their compile options are the same
# across the tree; the definitions that differ, QT_<module>_LIB and the tests' paths, are not
# used by these headers). The kind follows what a target links, so a library never sees a
# class it does not link: "core" (QtCore), "gui" (QtGui), "widgets" (QtWidgets), and "test"
# (QtWidgets with GoogleTest and GoogleMock, made in an executable since tests build as
# position-independent executables). A library of fewer than LV_PCH_MIN_SOURCES sources goes
# without (loading a header image costs more than it saves there). GCC only.
set(LV_PCH_MIN_SOURCES 3)
set(LV_PCH_CORE
  <algorithm> <functional> <map> <memory> <optional> <set> <stdexcept> <string> <utility>
  <vector> <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash>
  <QList> <QMap> <QObject> <QPointer> <QRegularExpression> <QSet> <QString> <QStringList>
  <QTimer> <QVariant>)
set(LV_PCH_GUI ${LV_PCH_CORE} <QColor> <QFont> <QImage> <QPixmap>)
set(LV_PCH_WIDGETS ${LV_PCH_GUI} <QAction> <QApplication> <QLabel> <QLineEdit> <QMenu>
  <QPainter> <QPushButton> <QWidget>)
set(LV_PCH_TEST ${LV_PCH_WIDGETS} <gtest/gtest.h> <gmock/gmock.h>)

function(_lv_pch_host kind)
  set(host lv_pch_${kind})
  if(TARGET ${host})
    return()
  endif()
  set(src ${PROJECT_BINARY_DIR}/pch/${kind}.cpp)
  if(kind STREQUAL "test")
    file(CONFIGURE OUTPUT ${src} CONTENT "int main() { return 0; }\n")
    add_executable(${host} EXCLUDE_FROM_ALL ${src})
    target_link_libraries(${host} PRIVATE Qt6::Widgets GTest::gtest GTest::gmock)
  else()
    file(CONFIGURE OUTPUT ${src} CONTENT "// The ${kind} precompiled header's own unit.\n")
    add_library(${host} OBJECT EXCLUDE_FROM_ALL ${src})
    set(libs core Qt6::Core gui Qt6::Gui widgets Qt6::Widgets)
    list(FIND libs ${kind} at)
    math(EXPR at "${at} + 1")
    list(GET libs ${at} lib)
    target_link_libraries(${host} PRIVATE ${lib})
  endif()
  string(TOUPPER ${kind} upper)
  target_precompile_headers(${host} PRIVATE ${LV_PCH_${upper}})
endfunction()

# Chooses the kind once every target of the tree exists (at the end of the root folder).
function(_lv_use_pch target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # (A deferred call reads its arguments when it runs: bind the name now.)
    cmake_language(EVAL CODE
      "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL _lv_pch_apply [[${target}]])")
  endif()
endfunction()

function(_lv_pch_apply target)
  get_target_property(type ${target} TYPE)
  set(closure)
  _lv_link_closure(${target} closure)
  if(type STREQUAL "EXECUTABLE")
    set(kind test)
  elseif(Qt6::Widgets IN_LIST closure)
    set(kind widgets)
  elseif(Qt6::Gui IN_LIST closure)
    set(kind gui)
  else()
    set(kind core)
  endif()
  _lv_pch_host(${kind})
  target_precompile_headers(${target} REUSE_FROM lv_pch_${kind})
endfunction()

function(_lv_sources out)
  if(ARGN)
    set(${out} ${ARGN} PARENT_SCOPE)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    set(${out} ${srcs} PARENT_SCOPE)
  endif()
endfunction()

function(lv_library)
  cmake_parse_arguments(A "" "NAME" "SOURCES;LIBS" ${ARGN})
  _lv_sources(srcs ${A_SOURCES})
  list(FILTER srcs INCLUDE REGEX "\\.cpp$")
  if(NOT srcs)
    # A folder that has no code yet still stands for its dependencies.
    add_library(${A_NAME} INTERFACE)
    target_include_directories(${A_NAME} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${A_NAME} INTERFACE ${A_LIBS})
    return()
  endif()
  list(LENGTH srcs count)
  _lv_sources(srcs ${A_SOURCES})
  add_library(${A_NAME} STATIC ${srcs})
  target_include_directories(${A_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  set_target_properties(${A_NAME} PROPERTIES AUTOMOC ON)
  target_link_libraries(${A_NAME} PUBLIC ${A_LIBS})
  if(count GREATER_EQUAL LV_PCH_MIN_SOURCES)
    _lv_use_pch(${A_NAME})
  endif()
endfunction()

function(lv_test)
  # SERIAL: the test's cases share one outside resource (a display, a window
  # manager) and must not run beside other tests.
  cmake_parse_arguments(A "SERIAL" "NAME" "SOURCES;LIBS" ${ARGN})
  _lv_sources(srcs ${A_SOURCES})
  if(NOT srcs)
    return()
  endif()
  set(serial FALSE)
  if(A_SERIAL)
    set(serial TRUE)
  endif()
  add_executable(${A_NAME} ${srcs})
  target_include_directories(${A_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(${A_NAME} PROPERTIES AUTOMOC ON)
  target_link_libraries(${A_NAME} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock lv_test_main)
  target_compile_definitions(${A_NAME} PRIVATE
    LV_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    LV_BUILD_DIR="${PROJECT_BINARY_DIR}")
  _lv_use_pch(${A_NAME})
  gtest_discover_tests(${A_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" RUN_SERIAL ${serial})
endfunction()

function(lv_benchmark)
  cmake_parse_arguments(A "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT benchmark_FOUND)
    return()
  endif()
  _lv_sources(srcs ${A_SOURCES})
  add_executable(${A_NAME} ${srcs})
  target_include_directories(${A_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${A_NAME} PRIVATE ${A_LIBS} benchmark::benchmark)
endfunction()

function(lv_fuzzer)
  cmake_parse_arguments(A "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_executable(${A_NAME} ${A_SOURCES})
    target_compile_options(${A_NAME} PRIVATE -fsanitize=fuzzer,address)
    target_link_options(${A_NAME} PRIVATE -fsanitize=fuzzer,address)
  else()
    add_executable(${A_NAME} ${A_SOURCES} ${PROJECT_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
    if(A_CORPUS)
      add_test(NAME ${A_NAME}.replay COMMAND ${A_NAME} ${A_CORPUS})
    endif()
  endif()
  target_include_directories(${A_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${A_NAME} PRIVATE ${A_LIBS})
endfunction()

# One main for every test executable: a QApplication (offscreen in tests) exists for the
# whole run, so code that needs the event loop, fonts or widgets can be tested.
add_library(lv_test_main STATIC ${PROJECT_SOURCE_DIR}/tests/test_main.cpp)
target_link_libraries(lv_test_main PUBLIC GTest::gtest Qt6::Widgets)

# lv_forbid_link(<target> <library>...)
#   Fails the configuration when <target> links any of the libraries, directly or through the
#   libraries it links (how the layering of the tree is kept: see CONTRIBUTING.md).
function(_lv_link_closure target out)
  set(seen ${${out}})
  if(NOT TARGET ${target} OR ${target} IN_LIST seen)
    return()
  endif()
  list(APPEND seen ${target})
  get_target_property(type ${target} TYPE)
  set(deps)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(direct ${target} LINK_LIBRARIES)
    if(direct)
      list(APPEND deps ${direct})
    endif()
  endif()
  get_target_property(iface ${target} INTERFACE_LINK_LIBRARIES)
  if(iface)
    list(APPEND deps ${iface})
  endif()
  foreach(dep IN LISTS deps)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" dep "${dep}")
    _lv_link_closure(${dep} seen)
  endforeach()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(lv_forbid_link target)
  set(closure)
  _lv_link_closure(${target} closure)
  foreach(lib IN LISTS ARGN)
    if(lib IN_LIST closure)
      message(FATAL_ERROR "${target} must not link ${lib} (it does through: ${closure})")
    endif()
  endforeach()
endfunction()
