# Builds the official BLAKE3 C implementation that Debian ships inside librust-blake3-dev into a
# static library BLAKE3::BLAKE3, with the x86-64 assembly kernels and runtime CPU dispatch.

if(TARGET BLAKE3::BLAKE3)
    set(BLAKE3_FOUND TRUE)
    return()
endif()

file(GLOB _blake3_dirs LIST_DIRECTORIES true /usr/share/cargo/registry/blake3-*/c)
list(SORT _blake3_dirs COMPARE NATURAL ORDER DESCENDING)
list(GET _blake3_dirs 0 BLAKE3_SOURCE_DIR)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(BLAKE3 REQUIRED_VARS BLAKE3_SOURCE_DIR)
if(NOT BLAKE3_FOUND)
    return()
endif()

set(_src ${BLAKE3_SOURCE_DIR})
set(_sources ${_src}/blake3.c ${_src}/blake3_dispatch.c ${_src}/blake3_portable.c)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
    list(APPEND _sources
        ${_src}/blake3_sse2_x86-64_unix.S
        ${_src}/blake3_sse41_x86-64_unix.S
        ${_src}/blake3_avx2_x86-64_unix.S
        ${_src}/blake3_avx512_x86-64_unix.S)
    set(_defs "")
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "aarch64|arm64")
    list(APPEND _sources ${_src}/blake3_neon.c)
    set(_defs BLAKE3_USE_NEON=1)
else()
    set(_defs BLAKE3_NO_SSE2 BLAKE3_NO_SSE41 BLAKE3_NO_AVX2 BLAKE3_NO_AVX512)
endif()

add_library(tovra_blake3 STATIC ${_sources})
set_target_properties(tovra_blake3 PROPERTIES POSITION_INDEPENDENT_CODE ON C_STANDARD 99)
target_compile_definitions(tovra_blake3 PRIVATE ${_defs})
# Hashing is hot even in debug builds, and the sanitizers gain nothing inside vendored C.
target_compile_options(tovra_blake3 PRIVATE -O3 -fno-sanitize=all)
target_include_directories(tovra_blake3 SYSTEM PUBLIC ${_src})
add_library(BLAKE3::BLAKE3 ALIAS tovra_blake3)
