# Cross-building for 64-bit Windows with Debian's mingw-w64 (the posix thread
# model, which std::thread needs). The libraries come from the prefix that
# scripts/lib/windows_deps.sh fills: pass -DKORVESSA_MINGW_PREFIX=DIR, or leave
# the default.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KORVESSA_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KORVESSA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KORVESSA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KORVESSA_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${KORVESSA_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${KORVESSA_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT KORVESSA_MINGW_PREFIX)
  if(DEFINED ENV{KORVESSA_MINGW_PREFIX})
    set(KORVESSA_MINGW_PREFIX $ENV{KORVESSA_MINGW_PREFIX})
  else()
    set(KORVESSA_MINGW_PREFIX /var/cache/korvessa/mingw-w64-prefix)
  endif()
endif()
# try_compile runs in projects of its own: hand the prefix on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KORVESSA_MINGW_PREFIX)

set(CMAKE_FIND_ROOT_PATH ${KORVESSA_MINGW_PREFIX} /usr/${KORVESSA_MINGW_TRIPLE})
set(CMAKE_PREFIX_PATH ${KORVESSA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the prefix's .pc files: the host's would hand over
# Linux libraries. (SDL2's cross sdl2-config is unusable, so pkg-config it is.)
set(ENV{PKG_CONFIG_LIBDIR} ${KORVESSA_MINGW_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
