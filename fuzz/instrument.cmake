# The fuzz build: every library instrumented for libFuzzer's coverage and checked by
# AddressSanitizer and UndefinedBehaviorSanitizer. Included before the libraries are defined.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "SOLVANE_FUZZ needs clang (CC=clang-14 CXX=clang++-14)")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                    -fno-sanitize-recover=undefined)
add_link_options(-fsanitize=address,undefined)
# A smaller pixel bound, so that no input takes more than moments and the fuzzer's memory
# limit can catch any allocation the bound does not cover. The product keeps its own.
add_compile_definitions(SOLVANE_MAX_PIXEL_BYTES=0x800000)
