# Sanitizer and fuzzing builds, with clang:
#   -DTINDRAL_SANITIZE=address,undefined   AddressSanitizer and UndefinedBehaviorSanitizer, stopping
#                                          at the first error
#   -DTINDRAL_SANITIZE=thread              ThreadSanitizer
#   -DTINDRAL_FUZZ=ON                      libFuzzer's coverage on every target, and the fuzz targets
#                                          of tests/fuzz (combine with address,undefined)
# The flags apply to everything built here, JUCE's modules and its LV2 helper included, so that
# instrumented and plain code never meet in one process.
set(TINDRAL_SANITIZE "" CACHE STRING "Sanitizers to build with (clang's -fsanitize list)")
option(TINDRAL_FUZZ "Build the libFuzzer targets" OFF)

if(NOT TINDRAL_SANITIZE AND NOT TINDRAL_FUZZ)
    return()
endif()

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "Sanitizer and fuzz builds need clang: configure with -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang")
endif()

# Line tables are enough for readable reports and keep JUCE's debug information from swamping the build.
add_compile_options(-fno-omit-frame-pointer -gline-tables-only)

if(TINDRAL_SANITIZE)
    add_compile_options(-fsanitize=${TINDRAL_SANITIZE} -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${TINDRAL_SANITIZE})
endif()

if(TINDRAL_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link)
    add_link_options(-fsanitize=fuzzer-no-link)
endif()
