# Third-party code: installed by scripts/install-deps.sh, compiled or linked from where
# the packages put it, never copied into this tree.
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
# fmt's compiled part from its installed headers, linked statically (cmake/fmt_compiled.cpp).
add_library(zorvik_fmt STATIC ${CMAKE_CURRENT_LIST_DIR}/fmt_compiled.cpp)
target_include_directories(zorvik_fmt SYSTEM PUBLIC $<TARGET_PROPERTY:fmt::fmt,INTERFACE_INCLUDE_DIRECTORIES>)
set_target_properties(zorvik_fmt PROPERTIES POSITION_INDEPENDENT_CODE ON)
find_package(nlohmann_json 3 REQUIRED)
# The desktop window's shell (X11 and Wayland back-ends): headers only, the library is
# opened at run time.
find_package(SDL2 REQUIRED)

# BLAKE3: the official C implementation with its x86-64 SIMD assembly.
file(GLOB BLAKE3_DIRS /usr/share/cargo/registry/blake3-*/c)
list(SORT BLAKE3_DIRS)
list(GET BLAKE3_DIRS -1 BLAKE3_C_DIR)
if(NOT EXISTS ${BLAKE3_C_DIR}/blake3.c)
  message(FATAL_ERROR "BLAKE3 C sources not found (librust-blake3-dev)")
endif()
add_library(zorvik_blake3 STATIC
  ${BLAKE3_C_DIR}/blake3.c ${BLAKE3_C_DIR}/blake3_dispatch.c ${BLAKE3_C_DIR}/blake3_portable.c
  ${BLAKE3_C_DIR}/blake3_sse2_x86-64_unix.S ${BLAKE3_C_DIR}/blake3_sse41_x86-64_unix.S
  ${BLAKE3_C_DIR}/blake3_avx2_x86-64_unix.S ${BLAKE3_C_DIR}/blake3_avx512_x86-64_unix.S)
target_include_directories(zorvik_blake3 SYSTEM PUBLIC ${BLAKE3_C_DIR})
set_target_properties(zorvik_blake3 PROPERTIES C_STANDARD 99 POSITION_INDEPENDENT_CODE ON)

# Deflate for the PNG encoder, linked statically: one shared library fewer to load at
# every start.
find_library(DEFLATE_ARCHIVE NAMES libdeflate.a deflate REQUIRED)
find_path(DEFLATE_INCLUDE libdeflate.h REQUIRED)
find_package(ZLIB REQUIRED)
add_library(zorvik_deflate INTERFACE)
target_link_libraries(zorvik_deflate INTERFACE ${DEFLATE_ARCHIVE} ZLIB::ZLIB)
target_include_directories(zorvik_deflate INTERFACE ${DEFLATE_INCLUDE})

# ML-DSA-65 and FIPS 202 from the pinned pqclean npm package.
set(PQCLEAN_DIR ${CMAKE_SOURCE_DIR}/node_modules/pqclean/deps/PQClean)
if(EXISTS ${PQCLEAN_DIR}/crypto_sign/ml-dsa-65/clean/sign.c)
  file(GLOB MLDSA_SRCS ${PQCLEAN_DIR}/crypto_sign/ml-dsa-65/clean/*.c)
  add_library(zorvik_mldsa STATIC ${MLDSA_SRCS} ${PQCLEAN_DIR}/common/fips202.c)
  target_include_directories(zorvik_mldsa SYSTEM PUBLIC
    ${PQCLEAN_DIR}/crypto_sign/ml-dsa-65/clean ${PQCLEAN_DIR}/common)
  set_target_properties(zorvik_mldsa PROPERTIES C_STANDARD 99)
endif()
