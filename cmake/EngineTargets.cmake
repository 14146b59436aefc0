# Shared settings for every engine target: warnings, sanitizers and the
# helpers that declare libraries, tests and benchmarks.

if(ENGINE_SANITIZER STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
    add_compile_definitions(ENGINE_SANITIZER_BUILD=1)
    # Mesa's EGL unloads the software driver at terminate, and the driver leaves a
    # block it allocated behind: the leak checker can then neither name nor
    # suppress it. Tests that start OpenGL run without the leak check; memory
    # errors are still caught there, and the engine's own blocks are counted by
    # the player's live_bytes_at_exit figure and the allocators' statistics.
    set(ENGINE_GL_TEST_ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1")
elseif(ENGINE_SANITIZER STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
    add_compile_definitions(ENGINE_SANITIZER_BUILD=1)
elseif(ENGINE_SANITIZER STREQUAL "fuzzer")
    # libFuzzer build: the libraries carry the fuzzer's coverage hooks and ASan +
    # UBSan; only the fuzz targets link the fuzzer's driver (engine_add_fuzz).
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "ENGINE_SANITIZER=fuzzer needs clang (cmake --preset fuzz)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
    add_compile_definitions(ENGINE_SANITIZER_BUILD=1)
elseif(NOT ENGINE_SANITIZER STREQUAL "")
    message(FATAL_ERROR "ENGINE_SANITIZER must be empty, 'address', 'thread' or 'fuzzer'")
endif()
# Sanitizer reports need function names and line numbers only: line tables
# instead of full debug information make those builds and their links faster.
if(NOT ENGINE_SANITIZER STREQUAL "")
    add_compile_options(-g1)
endif()
# In a sanitizer build the tests' own files are compiled without optimisation:
# their large test bodies took most of that build's time in the optimiser, and
# what the sanitizers check is the same at any level. The libraries keep theirs.
set(ENGINE_TEST_COMPILE_OPTIONS)
if(ENGINE_SANITIZER STREQUAL "address" OR ENGINE_SANITIZER STREQUAL "thread")
    set(ENGINE_TEST_COMPILE_OPTIONS -O0)
endif()
# GCC 12 at -O3 warns falsely inside the standard library's string copies
# (char_traits.h) once they are inlined into the long bodies of tests and
# benchmarks: out-of-bounds offsets past a string's 32 bytes, reads past a
# 16-byte buffer, bounds above the largest object. Those files' own code keeps
# every other warning, and the sanitizer builds, which the suppression does not
# reach, run the tests.
set(ENGINE_BENCH_COMPILE_OPTIONS)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13
   AND CMAKE_BUILD_TYPE STREQUAL "Release")
    set(ENGINE_BENCH_COMPILE_OPTIONS -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread -Wno-restrict)
    list(APPEND ENGINE_TEST_COMPILE_OPTIONS ${ENGINE_BENCH_COMPILE_OPTIONS})
endif()
# A sanitizer build hands every allocation to the system heap, which the
# sanitizer watches, unless it keeps the engine's own allocators (their
# per-thread caches and lock-free lists then run under the sanitizer too).
if(ENGINE_SANITIZER_KEEP_ALLOCATORS)
    add_compile_definitions(ENGINE_SANITIZER_KEEP_ALLOCATORS=1)
endif()

# The libraries are position-independent so that shared modules can take
# them in; nothing replaces one of our functions at load time, so GCC may
# inline and specialise across them as it would in an executable.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-fno-semantic-interposition)
endif()

# LLVM's linker links the test programs and fuzz targets several times faster
# than the default one; without it the default one links.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld ENGINE_HAVE_LLD)
if(ENGINE_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
endif()

# Our own code builds without warnings; outside headers are included as system headers.
add_library(engine_warnings INTERFACE)
target_compile_options(engine_warnings INTERFACE -Wall -Wextra)

# The engine is threaded throughout: -pthread, as the compiler's manual asks of
# threaded code. It defines _REENTRANT, as the flags of SDL and Mono do for the
# files that include them, so every file fits the precompiled headers below.
add_compile_options(-pthread)

# Precompiled headers: the standard headers take most of a library file's
# compile time, and the tests' files parse GoogleTest besides. Each set is
# compiled once, by a target of its own, and the libraries (or the tests) reuse
# it; a file with compile options of its own sets SKIP_PRECOMPILE_HEADERS.
# -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON builds without them.
# Clang stamps its precompiled headers with the time unless told not to, and
# ccache then cannot cache the files that use them.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
endif()
set(ENGINE_PRECOMPILED_STANDARD_HEADERS
    <algorithm> <array> <atomic> <bit> <cerrno> <chrono> <cmath> <cstdarg> <cstddef> <cstdint>
    <cstdio> <cstdlib> <cstring> <deque> <functional> <limits> <map> <memory> <mutex> <new>
    <set> <string> <string_view> <thread> <type_traits> <unordered_map> <utility> <vector>)
file(WRITE ${CMAKE_BINARY_DIR}/engine_library_headers.cpp "")
add_library(engine_library_headers STATIC ${CMAKE_BINARY_DIR}/engine_library_headers.cpp)
target_link_libraries(engine_library_headers PRIVATE engine_warnings)
target_precompile_headers(engine_library_headers PRIVATE ${ENGINE_PRECOMPILED_STANDARD_HEADERS})

# engine_add_library(name [folder]) creates a static library from every .cpp
# below the calling folder (or the given folders) and puts engine/ on the include path.
function(engine_add_library name)
    set(folders ${ARGN})
    if(NOT folders)
        set(folders ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    set(sources)
    foreach(folder IN LISTS folders)
        file(GLOB_RECURSE found CONFIGURE_DEPENDS ${folder}/*.cpp ${folder}/*.c)
        list(APPEND sources ${found})
    endforeach()
    if(NOT sources)
        # A subsystem whose first sources have not arrived yet still gives a target to link.
        set(placeholder ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
        file(WRITE ${placeholder} "")
        set(sources ${placeholder})
    endif()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/engine)
    target_link_libraries(${name} PRIVATE engine_warnings)
    target_precompile_headers(${name} REUSE_FROM engine_library_headers)
endfunction()

# engine_add_test(name LIBS lib... [LABELS label...]) builds one GoogleTest
# executable from every *.cpp in the calling folder and registers its cases with CTest.
# Give LABELS threads to tests that exercise concurrency: CI runs those under ThreadSanitizer.
function(engine_add_test name)
    cmake_parse_arguments(ARG "" "" "LIBS;LABELS;ENVIRONMENT" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    if(NOT sources)
        return()
    endif()
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} engine_warnings GTest::gtest_main GTest::gmock)
    target_compile_options(${name} PRIVATE ${ENGINE_TEST_COMPILE_OPTIONS})
    # engine_test_headers: tests/CMakeLists.txt.
    target_precompile_headers(${name} REUSE_FROM engine_test_headers)
    if(ARG_ENVIRONMENT)
        set(environment ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    # Exported symbols let call stacks in reports name the engine's own functions.
    set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
    if("threads" IN_LIST ARG_LABELS)
        # engine_threading_tests builds only these: the ThreadSanitizer runs need no other test.
        set_property(GLOBAL APPEND PROPERTY ENGINE_THREADING_TESTS ${name})
    endif()
    if(ARG_LABELS)
        # The discovered tests take one label each; a list would be cut at its first entry.
        list(JOIN ARG_LABELS "," label)
        gtest_discover_tests(${name} PROPERTIES LABELS ${label} ${environment} DISCOVERY_TIMEOUT 60)
    elseif(environment)
        gtest_discover_tests(${name} PROPERTIES ${environment} DISCOVERY_TIMEOUT 60)
    else()
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
    endif()
endfunction()

# engine_add_bench(name LIBS lib...) builds one Google Benchmark executable from
# every *.cpp in the calling folder.
function(engine_add_bench name)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    if(NOT sources)
        return()
    endif()
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} engine_warnings benchmark::benchmark_main)
    target_compile_options(${name} PRIVATE ${ENGINE_BENCH_COMPILE_OPTIONS})
    # engine_bench_headers: bench/CMakeLists.txt.
    target_precompile_headers(${name} REUSE_FROM engine_bench_headers)
    # bench/support holds the set-ups several benchmarks share.
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
endfunction()

# engine_add_fuzz(name MAX_LEN bytes LIBS lib...) builds one libFuzzer target
# from <name>.cpp in the calling folder plus the shared seed mode, and lists it
# with its input limit in fuzz/targets.list for scripts/fuzz.
function(engine_add_fuzz name)
    cmake_parse_arguments(ARG "" "MAX_LEN" "LIBS" ${ARGN})
    add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} engine_fuzz_support engine_warnings)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY ENGINE_FUZZ_TARGETS "$<TARGET_FILE:${name}> ${ARG_MAX_LEN}")
    set_property(GLOBAL APPEND PROPERTY ENGINE_FUZZ_TARGET_NAMES ${name})
endfunction()

# engine_add_script_assembly(target output.dll SOURCES file.cs... [REFERENCES other.dll...])
# compiles C# at build time with mcs into a library assembly with its debug
# symbols beside it (file and line in script stack traces).
find_program(ENGINE_MCS mcs REQUIRED)
function(engine_add_script_assembly target output)
    cmake_parse_arguments(ARG "" "" "SOURCES;REFERENCES;DEPENDS" ${ARGN})
    get_filename_component(folder ${output} DIRECTORY)
    set(references)
    foreach(reference IN LISTS ARG_REFERENCES)
        list(APPEND references -r:${reference})
    endforeach()
    set(symbols ${output}.mdb)
    add_custom_command(OUTPUT ${output} ${symbols}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
        COMMAND ${ENGINE_MCS} -target:library -debug -nologo -warnaserror -out:${output} ${references} ${ARG_SOURCES}
        DEPENDS ${ARG_SOURCES} ${ARG_REFERENCES} ${ARG_DEPENDS}
        COMMENT "Compiling the script assembly ${output}"
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS ${output})
endfunction()
