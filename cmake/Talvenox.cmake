# Shared build helpers.

# Warnings for our own targets only.
function(talvenox_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

if(TALVENOX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# LeakSanitizer's options for every test. Its tracking of the blocks that
# __tls_get_addr hands out guesses the C library's layout from each block's
# address: one ending in 0x010 (one malloc address in 256) passes for an old
# layout, and the leak check at exit reads a made-up range and dies ("Tracer
# caught signal 11"). Not tracking them loses no root: the thread's own area,
# which the check scans, points at those blocks.
set(TALVENOX_LSAN_OPTIONS "suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan.supp:print_suppressions=0:intercept_tls_get_addr=0")

if(TALVENOX_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# talvenox_test(NAME [QT] SOURCES... LIBS libs... [ENV var=value...])
# One GoogleTest executable registered as one ctest entry. With QT the test's
# main() creates a QApplication first (testsupport); screens run offscreen.
function(talvenox_test name)
  cmake_parse_arguments(T "QT" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  talvenox_warnings(${name})
  if(T_QT)
    target_link_libraries(${name} PRIVATE ${T_LIBS} talvenox::qtmain GTest::gtest)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;DACTILOX_NO_DIALOGS=1;ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=${TALVENOX_LSAN_OPTIONS};${T_ENV}"
    TIMEOUT 600)
endfunction()

# Sets AddressSanitizer's options of the given tests (sanitizer builds only).
function(talvenox_asan_options options)
  if(TALVENOX_SANITIZE)
    foreach(t ${ARGN})
      set_property(TEST ${t} APPEND PROPERTY ENVIRONMENT "ASAN_OPTIONS=${options}")
    endforeach()
  endif()
endfunction()

# Tests whose process loads the reader stack: the reader driver's device manager,
# left alive on purpose, is suppressed by its allocation stack (lsan.supp),
# which only the slow unwinder gets through the driver's C libraries.
function(talvenox_reader_stack_leak_check)
  talvenox_asan_options("detect_leaks=1:fast_unwind_on_malloc=0" ${ARGN})
endfunction()

