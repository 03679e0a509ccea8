# Cross-building for 64-bit Arm Linux with Debian's cross compiler and its
# multiarch arm64 libraries (scripts/setup.sh --arm64). SDL2 comes from the
# prefix scripts/lib/arm64_deps.sh fills (KORVESSA_ARM64_PREFIX, default
# /var/cache/korvessa/aarch64-prefix); the rest from /usr/lib/aarch64-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(KORVESSA_ARM64_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${KORVESSA_ARM64_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${KORVESSA_ARM64_TRIPLE}-g++)
set(CMAKE_AR ${KORVESSA_ARM64_TRIPLE}-gcc-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${KORVESSA_ARM64_TRIPLE}-gcc-ranlib CACHE FILEPATH "")
set(CMAKE_STRIP ${KORVESSA_ARM64_TRIPLE}-strip CACHE FILEPATH "")

if(NOT KORVESSA_ARM64_PREFIX)
  if(DEFINED ENV{KORVESSA_ARM64_PREFIX})
    set(KORVESSA_ARM64_PREFIX $ENV{KORVESSA_ARM64_PREFIX})
  else()
    set(KORVESSA_ARM64_PREFIX /var/cache/korvessa/aarch64-prefix)
  endif()
endif()
# try_compile runs in projects of its own: hand the prefix on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KORVESSA_ARM64_PREFIX)

# Debian's multiarch layout: arm64 libraries in /usr/lib/aarch64-linux-gnu,
# headers shared in /usr/include. The root path / with the library
# architecture set lets find_library and find_package look there only.
set(CMAKE_LIBRARY_ARCHITECTURE ${KORVESSA_ARM64_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${KORVESSA_ARM64_PREFIX} /)
set(CMAKE_PREFIX_PATH ${KORVESSA_ARM64_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the prefix's and the arm64 .pc files only: the host's
# would hand over x86-64 libraries.
set(ENV{PKG_CONFIG_LIBDIR}
    "${KORVESSA_ARM64_PREFIX}/lib/pkgconfig:/usr/lib/${KORVESSA_ARM64_TRIPLE}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
