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
