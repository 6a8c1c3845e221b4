# Shared helpers for the per-folder CMakeLists files.

# zelvora_include_root(<target> <folder>)
# Gives <target> an include root that holds only src/<folder>, so that
# "<folder>/x.h" resolves for the target and for whoever links it, and for
# nobody else. A library thus sees only the headers of the libraries it
# declares (directly or through their public dependencies): an include of an
# undeclared folder fails to compile.
function(zelvora_include_root target folder)
  set(_root ${PROJECT_BINARY_DIR}/include_roots/${folder})
  file(MAKE_DIRECTORY ${_root})
  if(NOT EXISTS ${_root}/${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${_root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${_root})
endfunction()

# zelvora_library(<name> [DEPS targets...])
# One static library per src/ folder, named zelvora_<name>, built from every
# .cpp/.h/.qrc in that folder (recursively). It sees its own folder and those
# of the libraries in DEPS (see zelvora_include_root).
function(zelvora_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  if(NOT _srcs AND NOT ARG_SOURCES)
    # A folder whose first code has not arrived yet still gives a target.
    set(_stub ${CMAKE_CURRENT_BINARY_DIR}/zelvora_${name}_empty.cpp)
    file(WRITE ${_stub} "namespace { [[maybe_unused]] int zelvora_empty_unit = 0; }\n")
    list(APPEND _srcs ${_stub})
  endif()
  add_library(zelvora_${name} STATIC ${_srcs} ${ARG_SOURCES})
  zelvora_include_root(zelvora_${name} ${name})
  target_link_libraries(zelvora_${name} PUBLIC ${ARG_DEPS})
endfunction()

# zelvora_test(<name> LIBS targets...)
# One GoogleTest executable per tests/ folder, from every .cpp in it, with the
# shared Qt-aware main of tests/support.
function(zelvora_test name)
  cmake_parse_arguments(ARG "" "" "LIBS;SOURCES" ${ARGN})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_executable(test_${name} ${_srcs} ${ARG_SOURCES})
  target_link_libraries(test_${name} PRIVATE zelvora_testsupport ${ARG_LIBS})
  gtest_discover_tests(test_${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)
endfunction()

# zelvora_bench(<name> SOURCES files... LIBS targets...)
function(zelvora_bench name)
  cmake_parse_arguments(ARG "" "" "LIBS;SOURCES" ${ARGN})
  add_executable(bench_${name} ${ARG_SOURCES})
  target_link_libraries(bench_${name} PRIVATE benchmark::benchmark ${ARG_LIBS})
endfunction()

# The shared precompiled headers: one carrier target compiles each header once
# and every other target reuses it (REUSE_FROM), so the common Qt, QCoro and
# GoogleTest headers are parsed once per build rather than once per batch.
function(zelvora_pch_targets)
  if(NOT ZELVORA_PCH)
    return()
  endif()
  add_library(zelvora_pch_app STATIC ${PROJECT_SOURCE_DIR}/cmake/pch/pch_carrier.cpp)
  target_link_libraries(zelvora_pch_app PRIVATE Qt6::Widgets Qt6::Network QCoro6::Core)
  target_precompile_headers(zelvora_pch_app PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch/pch_app.h)
  set_target_properties(zelvora_pch_app PROPERTIES UNITY_BUILD OFF)
  if(ZELVORA_BUILD_TESTS)
    find_package(GTest REQUIRED)
    add_library(zelvora_pch_test STATIC ${PROJECT_SOURCE_DIR}/cmake/pch/pch_carrier.cpp)
    target_link_libraries(zelvora_pch_test PRIVATE Qt6::Widgets Qt6::Network QCoro6::Core
                          GTest::gtest GTest::gmock)
    target_precompile_headers(zelvora_pch_test PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch/pch_test.h)
    set_target_properties(zelvora_pch_test PROPERTIES UNITY_BUILD OFF)
  endif()
endfunction()

function(_zelvora_collect_targets dir out)
  get_property(_t DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(_subs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${_subs})
    _zelvora_collect_targets(${sub} _more)
    list(APPEND _t ${_more})
  endforeach()
  set(${out} ${_t} PARENT_SCOPE)
endfunction()

# Gives every C++ library and program of the project the shared precompiled
# header: test programs (those linking GoogleTest) the test one, the rest the
# app one. Called once at the end of the top-level CMakeLists.
function(zelvora_apply_pch)
  if(NOT ZELVORA_PCH)
    return()
  endif()
  _zelvora_collect_targets(${PROJECT_SOURCE_DIR} _all)
  foreach(t ${_all})
    get_target_property(_type ${t} TYPE)
    if(NOT _type MATCHES "^(STATIC_LIBRARY|EXECUTABLE|OBJECT_LIBRARY)$"
       OR t MATCHES "^zelvora_pch_" OR t STREQUAL "fuzz_ws_frames")
      continue()
    endif()
    get_target_property(_libs ${t} LINK_LIBRARIES)
    # The header is valid only where the carrier's Qt module macros are all
    # defined: the client's own libraries and what links them. Small bare
    # programs (helpers, floors) compile as they are.
    if(NOT _libs MATCHES "zelvora_" AND NOT t MATCHES "^zelvora_(platform|proto)$")
      continue()
    endif()
    set(_pch zelvora_pch_app)
    if(TARGET zelvora_pch_test AND (_libs MATCHES "GTest::|zelvora_testsupport"))
      set(_pch zelvora_pch_test)
    endif()
    target_precompile_headers(${t} REUSE_FROM ${_pch})
  endforeach()
endfunction()
