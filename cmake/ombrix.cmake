# Helpers shared by the module folders.

# Tests talk only to loopback servers: a proxy set in the caller's environment must not catch them.
set(OMBRIX_TEST_ENV "NO_PROXY=127.0.0.1,localhost,::1")

# ombrix_unity_alone(FILES... BECAUSE reason): these files of the current folder compile each on
# its own, never in a unity batch (OMBRIX_UNITY), for the reason given. Mostly a file-local name of
# theirs (an anonymous namespace's, a static or a namespace-scope const one) is also defined by
# another file of the same target: together the two would not compile, or worse, one file's call
# could pick the other's overload, or its name hide a header's from the files after it. Files
# whose macros would leak into their neighbours (the X11 headers) stay alone the same way.
function(ombrix_unity_alone)
  cmake_parse_arguments(U "" "BECAUSE" "" ${ARGN})
  if(NOT U_BECAUSE)
    message(FATAL_ERROR "ombrix_unity_alone: say BECAUSE why the files stay alone")
  endif()
  set_source_files_properties(${U_UNPARSED_ARGUMENTS} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# ombrix_module(NAME DEPS...): a static library from the .cpp files of the current folder.
function(ombrix_module name)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()

# ombrix_test_pch(TARGET): the test program TARGET compiles with the test kit's precompiled header
# (OMBRIX_PCH, tests/kit).
function(ombrix_test_pch target)
  if(OMBRIX_PCH)
    target_precompile_headers(${target} REUSE_FROM ombrix_test_main)
  endif()
endfunction()

# ombrix_test(NAME SOURCES... LIBS libs... [LABELS labels...]): a GoogleTest program.
# Label "logic" marks tests that need no display; the sanitizer build runs only those.
function(ombrix_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} ombrix_testkit GTest::gtest ombrix_test_main)
  ombrix_test_pch(${name})
  if(NOT T_LABELS)
    set(T_LABELS logic)
  endif()
  if(OMBRIX_LOGIC_TESTS_ONLY AND NOT "logic" IN_LIST T_LABELS)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABELS}"
    ENVIRONMENT "OMBRIX_SOURCE_DIR=${CMAKE_SOURCE_DIR};OMBRIX_BUILD_DIR=${CMAKE_BINARY_DIR};${OMBRIX_TEST_ENV}")
endfunction()

# ombrix_node_test(NAME FILE [LABELS labels...] [COST seconds]): a `node --test` file, run from the
# source tree. COST is the test's rough running time, for the long ones: ctest starts the costliest
# tests first, and a fresh build folder has no timings of an earlier run to go by (without them the
# longest tests, defined last, would start last and run on alone at the end).
function(ombrix_node_test name file)
  cmake_parse_arguments(T "" "COST" "LABELS" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS node)
  endif()
  # Page tests run the pages' module scripts in jsdom through node's module linker.
  add_test(NAME ${name} COMMAND node --experimental-vm-modules --disable-warning=ExperimentalWarning --test ${file}
           WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}"
    ENVIRONMENT "OMBRIX_SOURCE_DIR=${CMAKE_SOURCE_DIR};OMBRIX_BUILD_DIR=${CMAKE_BINARY_DIR};OMBRIX_DEV=$<TARGET_FILE:ombrix-dev>;${OMBRIX_TEST_ENV}")
  if(T_COST)
    set_tests_properties(${name} PROPERTIES COST ${T_COST})
  endif()
endfunction()

# Every module library that exists, for programs that reach across modules (tools, benchmarks).
function(ombrix_all_libs out)
  set(libs ombrix_core)
  foreach(l ombrix_econ ombrix_dwex ombrix_rhc ombrix_wallet ombrix_seal ombrix_qxmail ombrix_shield ombrix_blob ombrix_identity ombrix_deskstore ombrix_install ombrix_shell
            ombrix_host ombrix_platform_headless)
    if(TARGET ${l})
      list(APPEND libs ${l})
    endif()
  endforeach()
  set(${out} ${libs} PARENT_SCOPE)
endfunction()

# ombrix_link_mimalloc(TARGET): makes mimalloc the process-wide allocator of an executable. It is
# linked first and kept even if no symbol is referenced, so every heap allocation goes through it.
# The sanitizer and fuzz builds keep the sanitizer's own allocator and link nothing here.
function(ombrix_link_mimalloc target)
  if(OMBRIX_SANITIZE OR OMBRIX_FUZZ OR OMBRIX_TSAN)
    return()
  endif()
  get_target_property(mi_lib mimalloc IMPORTED_LOCATION_RELWITHDEBINFO)
  if(NOT mi_lib)
    get_target_property(mi_lib mimalloc LOCATION)
  endif()
  target_link_options(${target} BEFORE PRIVATE -Wl,--push-state,--no-as-needed ${mi_lib} -Wl,--pop-state)
  target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:mimalloc,INTERFACE_INCLUDE_DIRECTORIES>)
endfunction()

# ombrix_fuzz(NAME SOURCES... [LIBS libs...]): a libFuzzer target (LLVMFuzzerTestOneInput). The fuzz
# build (-DOMBRIX_FUZZ=ON with clang, see scripts/fuzz) makes the fuzzer with AddressSanitizer; ctest
# never fuzzes. Every other build makes NAME_replay instead, the same target behind a plain main
# (tests/kit/main/fuzz_replay.cpp), and the logic test fuzz.NAME.replay passes it each input kept in
# tests/<module>/fuzz/<NAME>/ (the seeds, and every finding kept as a regression input): the
# target's checks run on them in the normal and the sanitizer builds without any fuzzing time.
function(ombrix_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(OMBRIX_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    return()
  endif()
  file(GLOB seed_dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*/fuzz/${name})
  if(NOT seed_dirs)
    message(FATAL_ERROR "ombrix_fuzz: ${name} has no seed folder tests/<module>/fuzz/${name}/")
  endif()
  add_executable(${name}_replay ${F_SOURCES} ${CMAKE_SOURCE_DIR}/tests/kit/main/fuzz_replay.cpp)
  target_link_libraries(${name}_replay PRIVATE ${F_LIBS})
  target_include_directories(${name}_replay PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  set_target_properties(${name}_replay PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_test(NAME fuzz.${name}.replay COMMAND ${name}_replay ${seed_dirs})
  set_tests_properties(fuzz.${name}.replay PROPERTIES LABELS logic TIMEOUT 300)
endfunction()
